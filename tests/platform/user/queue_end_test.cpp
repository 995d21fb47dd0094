// A thread's message queue ends among its at-exit functions: its windows are gone before the
// kernel counts the thread ended, so that whoever waits for that end (a clock's destructor,
// a test) finds nothing of the thread still touching the window manager or the clock.
#include "user_fixture.h"

#include "kernel/clock.h"
#include "kernel/thread_exit.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using namespace user_test;

struct Seen {
    platform::VirtualClock* clock = nullptr;
    const char16_t* class_name = nullptr;
    std::mutex m;
    std::condition_variable cv;
    HWND hwnd = nullptr;
    bool done = false;
    BOOL window_there = TRUE;
    int participants = -1;
};

DWORD WINAPI MakeAWindowAndLeave(LPVOID p) {
    auto* s = static_cast<Seen*>(p);
    // Registered before the thread has a queue, so it runs after the queue's end.
    platform::at_thread_exit([s] {
        BOOL there = IsWindow(s->hwnd);
        int participants = s->clock->participants();
        std::lock_guard<std::mutex> g(s->m);
        s->window_there = there;
        s->participants = participants;
        s->done = true;
        s->cv.notify_all();
    });
    s->hwnd = CreateWindowExW(0, s->class_name, u"left behind", WS_OVERLAPPED, 0, 0, 20, 20,
                              nullptr, nullptr, nullptr, nullptr);
    return 0; // without destroying its window
}

TEST(QueueEnd, AThreadsWindowsAreGoneBeforeItCountsAsEnded) {
    TestClass cls;
    auto clock = std::make_unique<platform::VirtualClock>();
    Seen seen;
    seen.clock = clock.get();
    seen.class_name = cls.name();
    {
        platform::ScopedClock use(*clock);
        HANDLE h = CreateThread(nullptr, 0, MakeAWindowAndLeave, &seen, 0, nullptr);
        ASSERT_NE(h, nullptr);
        CloseHandle(h);
        std::unique_lock<std::mutex> lock(seen.m);
        ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.done; }));
        EXPECT_NE(seen.hwnd, nullptr);
        EXPECT_FALSE(seen.window_there) << "the queue had not ended before the last function";
        EXPECT_EQ(seen.participants, 1) << "the thread was counted ended before its queue went";
    }
    clock.reset(); // waits for the thread to leave it
    EXPECT_FALSE(IsWindow(seen.hwnd));
    EXPECT_TRUE(UnregisterClassW(cls.name(), nullptr)) << "the class still counts the window";
}

} // namespace
