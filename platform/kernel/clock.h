// The clock family. Every pause and time-out of the platform goes through it, so that a test
// can run on a virtual clock: time there moves only when every participating thread is
// waiting on the clock, and then jumps straight to the earliest deadline. A test on the
// virtual clock sees each time-out to the microsecond and takes no real time for it.
#pragma once

#include "kernel/backend_rows.h"
#include "kernel/backends.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace platform {

using clock_us = std::int64_t; // microseconds since the clock's origin
inline constexpr clock_us kForever = std::numeric_limits<clock_us>::max();

class ClockCondition;

// Contract: every member may be called from any thread at any time.
class Clock {
  public:
    virtual ~Clock() = default;
    // Current time on this clock.
    virtual clock_us now_us() = 0;
    // Waits on cond: `lock` is held on entry and on return and released while waiting.
    // Returns false when the deadline passed, true when notified (or woken spuriously).
    // The notifier must change the waited-for state under the same mutex.
    virtual bool wait_until(ClockCondition& cond, std::unique_lock<std::mutex>& lock,
                            clock_us deadline) = 0;
    // Wakes every thread waiting on cond.
    virtual void notify_all(ClockCondition& cond) = 0;
    // A thread that takes part in the simulation is about to start (called by its creator),
    // or has ended (called by the thread itself). The virtual clock counts them.
    virtual void thread_starting() {}
    virtual void thread_ended() {}
};

Clock& real_clock();
// The table's default: the real clock.
template <> Clock& default_backend<Clock>();
// The clock in use.
inline Clock& clock_backend() { return backends().clock.get(); }

inline clock_us now_us() { return clock_backend().now_us(); }
inline clock_us deadline_after_ms(std::int64_t ms) {
    clock_us now = now_us();
    return ms >= (kForever - now) / 1000 ? kForever : now + ms * 1000;
}

// A condition variable whose waits run on the clock backend.
class ClockCondition {
  public:
    bool wait_until(std::unique_lock<std::mutex>& lock, clock_us deadline) {
        return clock_backend().wait_until(*this, lock, deadline);
    }
    template <class Pred>
    bool wait_until(std::unique_lock<std::mutex>& lock, clock_us deadline, Pred pred) {
        while (!pred()) {
            if (!wait_until(lock, deadline)) return pred();
        }
        return true;
    }
    template <class Pred> void wait(std::unique_lock<std::mutex>& lock, Pred pred) {
        wait_until(lock, kForever, pred);
    }
    void notify_all() { clock_backend().notify_all(*this); }

    // Used by the real clock.
    std::condition_variable cv;
};

// The system's monotonic clock (real_clock() is one; every one counts from the same moment).
// Not final: a test derives from it to watch the threads that take part, in real time.
class RealClock : public Clock {
  public:
    RealClock();
    clock_us now_us() override;
    bool wait_until(ClockCondition& cond, std::unique_lock<std::mutex>& lock,
                    clock_us deadline) override;
    void notify_all(ClockCondition& cond) override;

  private:
    std::chrono::steady_clock::time_point origin_;
};

// Pauses the calling thread on the clock backend.
void sleep_ms(std::int64_t ms);
void sleep_until(clock_us deadline);

// A thread's place among the participants of a clock (see VirtualClock below), from the
// guard's making to its end. The guard may be made by the thread's creator, before the thread
// runs, so that virtual time cannot pass the thread by at its start, and moved to the thread,
// which enter()s it: from then on the thread's waits on the clock are a participant's. Its end
// (or leave()) takes the thread out again, on the thread that entered it. A moved-from guard
// does nothing.
class ClockParticipant {
  public:
    explicit ClockParticipant(Clock& c);
    ClockParticipant(ClockParticipant&& other) noexcept;
    ClockParticipant& operator=(ClockParticipant&&) = delete;
    ClockParticipant(const ClockParticipant&) = delete;
    ~ClockParticipant() { leave(); }
    void enter(); // on the thread itself
    void leave();

  private:
    Clock* clock_;
    bool entered_ = false;
    Clock* previous_ = nullptr; // what the thread took part in before enter()
};

// A thread that takes part in clock c from before it starts until it has ended: body, then
// the thread's at-exit functions (kernel/thread_exit.h), and only then it leaves the clock.
// CreateThread's threads and the platform's own are made this way.
std::thread participant_thread(Clock& c, std::function<void()> body);

// The virtual clock. Participants are the threads that take part in a test's simulation:
// threads made by CreateThread while it is installed, and threads that join with a
// Participant guard. Time advances only while every participant waits on the clock; a
// thread that is not a participant never holds time back. With no participant at all, a
// wait advances time at once, so a single-threaded test needs nothing more. Destroying the
// clock waits (up to two seconds) for the threads it counts to have left it.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(clock_us start = 0);
    ~VirtualClock() override;

    clock_us now_us() override;
    bool wait_until(ClockCondition& cond, std::unique_lock<std::mutex>& lock,
                    clock_us deadline) override;
    void notify_all(ClockCondition& cond) override;
    void thread_starting() override;
    void thread_ended() override;

    // Moves time forward by hand (never backwards), waking the waits that fall due.
    void advance_to(clock_us t);
    // Number of threads currently counted as participants.
    int participants();

    // Makes the calling thread a participant for the guard's lifetime.
    class Participant {
      public:
        explicit Participant(VirtualClock& c) : place_(c) { place_.enter(); }
        Participant(const Participant&) = delete;
        Participant& operator=(const Participant&) = delete;

      private:
        ClockParticipant place_;
    };

  private:
    struct Waiter;
    void advance_locked(std::unique_lock<std::mutex>& v);
    void wake_due_locked();

    std::mutex mutex_;
    std::condition_variable cv_;
    clock_us now_;
    int participants_ = 0;
    int idle_ = 0;
    Waiter* waiters_ = nullptr; // intrusive list
};

// The clock's rows: "real", the monotonic clock (what `auto` takes), and "virtual", a fresh
// VirtualClock for a deterministic run of the whole driver (tests, fuzz targets; never
// taken by `auto`).
extern const BackendFamilyOf<Clock> clock_family;

// Installs a clock in the backend table for a scope (tests), restoring the previous one.
class ScopedClock : public ScopedBackend<Clock, &Backends::clock> {
  public:
    explicit ScopedClock(Clock& c) : ScopedBackend(&c) {}
};

} // namespace platform
