/*
 * Checks that a handle value, once closed, stays dead: it looks up nothing, cannot be closed again
 * and is not given out anew. A probe object counts its closings through a counter owned by the
 * test.
 */
#include "kernel/handles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Probe : platform::KernelObject {
    int* closed;
    explicit Probe(int* c) : closed(c) {}
    void on_close() override { ++*closed; }
};

TEST(Handles, ClosedHandlesStayInvalidAndAreNeverReused) {
    int closed = 0;
    std::set<HANDLE> seen;
    HANDLE first = platform::handle_insert(std::make_shared<Probe>(&closed));
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(closed, 1);
    // Each handle is closed at once, which gives a table that recycles free slots every chance to
    // repeat a value.
    for (int i = 0; i < 1000; i++) {
        HANDLE h = platform::handle_insert(std::make_shared<Probe>(&closed));
        EXPECT_NE(h, first);
        EXPECT_TRUE(seen.insert(h).second);
        CloseHandle(h);
    }
    EXPECT_EQ(platform::handle_get(first), nullptr);
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    // One close before the loop and 1000 in it; the two refused closes must not reach on_close.
    EXPECT_EQ(closed, 1001);
}

} // namespace
