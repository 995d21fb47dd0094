// A thread's at-exit functions: run on the thread, last registered first, before the kernel
// counts the thread ended, so that whoever waits for that end sees their work done.
#include "kernel/clock.h"
#include "kernel/thread_exit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::at_thread_exit;

// The real clock, counting the threads that take part in it, and what each at-exit function
// saw of that count.
class CountingClock final : public platform::RealClock {
  public:
    void thread_starting() override {
        std::lock_guard<std::mutex> g(m_);
        ++running_;
        ++started_;
    }
    void thread_ended() override {
        std::lock_guard<std::mutex> g(m_);
        --running_;
        log_.push_back("ended");
        cv_.notify_all();
    }

    // Notes that an at-exit function ran, and whether its thread still counted as running.
    void note(const std::string& what) {
        std::lock_guard<std::mutex> g(m_);
        log_.push_back(what + (running_ > 0 ? " (running)" : " (ended)"));
    }
    // Waits, with a limit, until every thread that started has ended.
    bool wait_all_ended() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(10),
                            [&] { return started_ > 0 && running_ == 0; });
    }
    int running() {
        std::lock_guard<std::mutex> g(m_);
        return running_;
    }
    int started() {
        std::lock_guard<std::mutex> g(m_);
        return started_;
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> g(m_);
        return log_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int running_ = 0;
    int started_ = 0;
    std::vector<std::string> log_;
};

CountingClock* the_clock = nullptr;

// Registers "first", "second" (which registers "late") and "third".
void register_three() {
    at_thread_exit([] { the_clock->note("first"); });
    at_thread_exit([] {
        the_clock->note("second");
        at_thread_exit([] { the_clock->note("late"); });
    });
    at_thread_exit([] { the_clock->note("third"); });
}

DWORD WINAPI RegisterThree(LPVOID) {
    register_three();
    return 0;
}

const std::vector<std::string> kInOrder = {"third (running)", "second (running)", "late (running)",
                                           "first (running)", "ended"};

TEST(AtThreadExit, CreateThreadRunsThemBeforeTheThreadCountsAsEnded) {
    CountingClock clock;
    the_clock = &clock;
    {
        platform::ScopedClock use(clock);
        HANDLE h = CreateThread(nullptr, 0, RegisterThree, nullptr, 0, nullptr);
        ASSERT_NE(h, nullptr);
        CloseHandle(h);
    }
    ASSERT_TRUE(clock.wait_all_ended());
    EXPECT_EQ(clock.log(), kInOrder);
}

TEST(AtThreadExit, AParticipantThreadRunsThemBeforeItLeavesTheClock) {
    CountingClock clock;
    the_clock = &clock;
    std::thread t = platform::participant_thread(clock, register_three);
    EXPECT_EQ(clock.started(), 1) << "counted by its creator, before it runs";
    t.join();
    EXPECT_EQ(clock.running(), 0);
    EXPECT_EQ(clock.log(), kInOrder);
}

// A thread the kernel did not make runs them as its thread_local objects go.
TEST(AtThreadExit, AnyOtherThreadRunsThemAsItEnds) {
    std::vector<std::string> log;
    std::thread t([&] {
        at_thread_exit([&] { log.push_back("first"); });
        at_thread_exit([&] { log.push_back("second"); });
    });
    t.join();
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
}

// The virtual clock's own guard, on the test's thread, and one handed to another thread.
TEST(ClockParticipant, CountsFromItsMakingToItsEnd) {
    platform::VirtualClock vc;
    {
        platform::VirtualClock::Participant me(vc);
        EXPECT_EQ(vc.participants(), 1);
        platform::ClockParticipant other(vc);
        EXPECT_EQ(vc.participants(), 2);
        platform::ClockParticipant moved = std::move(other);
        EXPECT_EQ(vc.participants(), 2) << "a move hands the place on";
        moved.leave();
        EXPECT_EQ(vc.participants(), 1);
        moved.leave();
        EXPECT_EQ(vc.participants(), 1) << "left once";
    }
    EXPECT_EQ(vc.participants(), 0);
}

} // namespace
