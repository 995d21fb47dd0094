// WaitForSingleObject on a thread's handle: signalled once the thread has ended, its at-exit
// work done; the limit counted on the clock backend, so a virtual clock sees it exactly.
#include "kernel/clock.h"
#include "kernel/thread_exit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using platform::clock_us;

std::atomic<bool> exit_work_done{false};

// Sleeps as long as its parameter says (in ms), then leaves at-exit work behind.
DWORD WINAPI SleepThenLeave(LPVOID parameter) {
    Sleep(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter)));
    platform::at_thread_exit([] { exit_work_done = true; });
    return 0;
}

HANDLE Start(DWORD sleep_ms) {
    return CreateThread(NULL, 0, SleepThenLeave,
                        reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(sleep_ms)), 0, NULL);
}

class WaitForThread : public ::testing::Test {
  protected:
    void SetUp() override { exit_work_done = false; }
    platform::VirtualClock clock{0};
    platform::ScopedClock use{clock};
};

// A limit shorter than the thread's life times out exactly at the limit; a longer one, or none,
// returns as the thread ends, with its at-exit work done; an ended thread's handle stays
// signalled.
TEST_F(WaitForThread, ReturnsWhenTheThreadHasEndedOrAtTheLimit) {
    platform::VirtualClock::Participant me(clock);
    HANDLE thread = Start(2000);
    ASSERT_NE(thread, nullptr);

    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(clock.now_us(), 0);
    EXPECT_EQ(WaitForSingleObject(thread, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(clock.now_us(), 500'000);
    EXPECT_FALSE(exit_work_done);

    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(clock.now_us(), 2'000'000);
    EXPECT_TRUE(exit_work_done) << "signalled before the thread's at-exit work";

    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(thread, 10'000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(clock.now_us(), 2'000'000);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(WaitForThread, AThreadThatEndsWithinTheLimitEndsTheWaitThen) {
    platform::VirtualClock::Participant me(clock);
    HANDLE thread = Start(120);
    EXPECT_EQ(WaitForSingleObject(thread, 500), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(clock.now_us(), 120'000);
    CloseHandle(thread);
}

// A handle that names no thread: a closed one, one never handed out, null.
TEST_F(WaitForThread, FailsOnAHandleThatNamesNoThread) {
    platform::VirtualClock::Participant me(clock);
    HANDLE thread = Start(0);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(CloseHandle(thread));
    for (HANDLE h : {thread, static_cast<HANDLE>(NULL), INVALID_HANDLE_VALUE}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(h, 100), static_cast<DWORD>(WAIT_FAILED));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(clock.now_us(), 0) << "a failed wait waits for nothing";
}

} // namespace
