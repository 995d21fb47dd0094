#include "kernel/clock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::clock_us;
using platform::ScopedClock;
using platform::VirtualClock;

TEST(VirtualClock, SleepOnASingleThreadTakesNoRealTimeAndIsExact) {
    VirtualClock vc(1000);
    ScopedClock use(vc);
    auto real_before = platform::real_clock().now_us();
    for (int i = 0; i < 100; i++) Sleep(100);
    EXPECT_EQ(vc.now_us(), 1000 + 100 * 100'000);
    EXPECT_LT(platform::real_clock().now_us() - real_before, 2'000'000);
    EXPECT_EQ(GetTickCount(), 10001u);
}

struct Shared {
    std::mutex m;
    platform::ClockCondition c;
    std::vector<clock_us> log;
    bool ready = false;
};

DWORD WINAPI Sleeper(LPVOID p) {
    auto* s = static_cast<Shared*>(p);
    Sleep(250);
    std::lock_guard<std::mutex> lock(s->m);
    s->log.push_back(platform::now_us());
    s->ready = true;
    s->c.notify_all();
    return 0;
}

// A participant waiting for another thread's notification lets time run only up to the
// moment that thread acts, not to its own (later) deadline.
TEST(VirtualClock, ThreadsWakeInDeadlineOrder) {
    VirtualClock vc;
    ScopedClock use(vc);
    Shared s;
    VirtualClock::Participant me(vc);
    ASSERT_NE(CreateThread(nullptr, 0, Sleeper, &s, 0, nullptr), nullptr);
    std::unique_lock<std::mutex> lock(s.m);
    bool ok = s.c.wait_until(lock, 10'000'000, [&] { return s.ready; });
    EXPECT_TRUE(ok);
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0], 250'000);
    EXPECT_EQ(vc.now_us(), 250'000);
}

TEST(VirtualClock, WaitTimesOutAtItsDeadline) {
    VirtualClock vc;
    ScopedClock use(vc);
    std::mutex m;
    platform::ClockCondition c;
    std::unique_lock<std::mutex> lock(m);
    EXPECT_FALSE(c.wait_until(lock, 1234, [] { return false; }));
    EXPECT_EQ(vc.now_us(), 1234);
}

DWORD WINAPI Ticker(LPVOID p) {
    auto* n = static_cast<std::atomic<int>*>(p);
    for (int i = 0; i < 10; i++) {
        Sleep(10);
        ++*n;
    }
    return 0;
}

// Two participants sleeping in turn: time advances as one timeline.
TEST(VirtualClock, SeveralParticipantsShareOneTimeline) {
    VirtualClock vc;
    ScopedClock use(vc);
    std::atomic<int> ticks{0};
    {
        VirtualClock::Participant me(vc);
        CreateThread(nullptr, 0, Ticker, &ticks, 0, nullptr);
        CreateThread(nullptr, 0, Ticker, &ticks, 0, nullptr);
        Sleep(55);
        EXPECT_EQ(ticks.load(), 10); // each thread ticked at 10..50 ms
        EXPECT_EQ(vc.now_us(), 55'000);
        Sleep(100);
        EXPECT_EQ(ticks.load(), 20);
    }
}

// A latch on plain (real-time) synchronisation, outside any clock.
struct Latch {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;   // the thread runs its routine
    bool open = false;     // the routine may return
    bool destroyed = false; // the clock's destructor has returned
    template <class Pred> bool wait(std::chrono::milliseconds limit, Pred pred) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, limit, pred);
    }
    void set(bool Latch::*flag) {
        std::lock_guard<std::mutex> lock(m);
        this->*flag = true;
        cv.notify_all();
    }
};

DWORD WINAPI WaitAtLatch(LPVOID p) {
    auto* l = static_cast<Latch*>(p);
    l->set(&Latch::inside);
    l->wait(std::chrono::seconds(30), [&] { return l->open; });
    return 0;
}

// A thread leaves the clock after its routine has returned, which its owner cannot see: the
// clock's destructor waits for that, so the thread never touches a clock that is gone.
TEST(VirtualClock, DestroyingItWaitsForItsThreadsToLeave) {
    auto vc = std::make_unique<VirtualClock>();
    Latch latch;
    {
        ScopedClock use(*vc);
        ASSERT_NE(CreateThread(nullptr, 0, WaitAtLatch, &latch, 0, nullptr), nullptr);
    }
    ASSERT_TRUE(latch.wait(std::chrono::seconds(10), [&] { return latch.inside; }));
    std::thread destroyer([&] {
        vc.reset();
        latch.set(&Latch::destroyed);
    });
    EXPECT_FALSE(latch.wait(std::chrono::milliseconds(300), [&] { return latch.destroyed; }))
        << "the clock went while its thread was still in it";
    latch.set(&Latch::open);
    EXPECT_TRUE(latch.wait(std::chrono::seconds(10), [&] { return latch.destroyed; }));
    destroyer.join();
}

TEST(RealClock, SleepLastsAtLeastItsTime) {
    auto before = platform::real_clock().now_us();
    Sleep(20);
    EXPECT_GE(platform::real_clock().now_us() - before, 20'000);
}

} // namespace
