// The real monotonic clock and the virtual clock.
#include "kernel/clock.h"

#include "kernel/backends.h"
#include "kernel/thread_exit.h"

#include <chrono>

namespace platform {

namespace {

thread_local Clock* tls_participant_of = nullptr;

// Every real clock counts from the same moment, so that times taken on one compare with
// times taken on another (the table's clock and real_clock()).
std::chrono::steady_clock::time_point process_origin() {
    static const auto origin = std::chrono::steady_clock::now();
    return origin;
}

} // namespace

RealClock::RealClock() : origin_(process_origin()) {}

clock_us RealClock::now_us() {
    auto d = std::chrono::steady_clock::now() - origin_;
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

bool RealClock::wait_until(ClockCondition& cond, std::unique_lock<std::mutex>& lock,
                           clock_us deadline) {
    if (deadline == kForever) {
        cond.cv.wait(lock);
        return true;
    }
    auto when = origin_ + std::chrono::microseconds(deadline);
    return cond.cv.wait_until(lock, when) == std::cv_status::no_timeout;
}

void RealClock::notify_all(ClockCondition& cond) {
    cond.cv.notify_all();
}

Clock& real_clock() {
    static RealClock* c = new RealClock(); // never destroyed: threads may outlive statics
    return *c;
}

template <> Clock& default_backend<Clock>() {
    return real_clock();
}

namespace {

const BackendRow<Clock> kClockRows[] = {
    {"real", "the monotonic clock of the system", always_runs,
     [](const BackendOptions&) {
         return Created<Clock>{std::make_unique<RealClock>(), {}};
     }},
    {"virtual", "a virtual clock: time moves only when every thread taking part waits on it",
     always_runs,
     [](const BackendOptions&) {
         return Created<Clock>{std::make_unique<VirtualClock>(), {}};
     },
     /*automatic=*/false},
};

} // namespace

const BackendFamilyOf<Clock> clock_family{"clock", kClockRows, &Backends::clock};

ClockParticipant::ClockParticipant(Clock& c) : clock_(&c) {
    c.thread_starting();
}

ClockParticipant::ClockParticipant(ClockParticipant&& other) noexcept
    : clock_(other.clock_), entered_(other.entered_), previous_(other.previous_) {
    other.clock_ = nullptr;
}

void ClockParticipant::enter() {
    if (!clock_ || entered_) return;
    previous_ = tls_participant_of;
    tls_participant_of = clock_;
    entered_ = true;
}

void ClockParticipant::leave() {
    if (!clock_) return;
    if (entered_) tls_participant_of = previous_;
    Clock* c = clock_;
    clock_ = nullptr;
    c->thread_ended();
}

std::thread participant_thread(Clock& c, std::function<void()> body) {
    return std::thread([place = ClockParticipant(c), body = std::move(body)]() mutable {
        ClockParticipant me = std::move(place); // ends on this thread, whoever ends the lambda
        me.enter();
        body();
        run_thread_exit_functions();
    });
}

void sleep_until(clock_us deadline) {
    std::mutex m;
    ClockCondition c;
    std::unique_lock<std::mutex> lock(m);
    while (c.wait_until(lock, deadline)) {
    }
}

void sleep_ms(std::int64_t ms) { sleep_until(deadline_after_ms(ms)); }

// ---------------------------------------------------------------------------------------------

struct VirtualClock::Waiter {
    ClockCondition* cond;
    clock_us deadline;
    bool participant;
    bool notified = false;
    bool timed_out = false;
    Waiter* next = nullptr;
};

VirtualClock::VirtualClock(clock_us start) : now_(start) {}
VirtualClock::~VirtualClock() {
    // A thread made by CreateThread leaves the clock only after its routine has returned, so
    // whoever owns the clock cannot see that moment: wait for it here. Bounded, for a thread
    // that never ends.
    std::unique_lock<std::mutex> v(mutex_);
    cv_.wait_for(v, std::chrono::seconds(2), [&] { return participants_ <= 0; });
}

clock_us VirtualClock::now_us() {
    std::lock_guard<std::mutex> v(mutex_);
    return now_;
}

int VirtualClock::participants() {
    std::lock_guard<std::mutex> v(mutex_);
    return participants_;
}

bool VirtualClock::wait_until(ClockCondition& cond, std::unique_lock<std::mutex>& lock,
                              clock_us deadline) {
    std::unique_lock<std::mutex> v(mutex_);
    if (deadline <= now_) return false;
    Waiter w{&cond, deadline, tls_participant_of == this};
    w.next = waiters_;
    waiters_ = &w;
    if (w.participant) ++idle_;
    // The caller's lock is released only once we are registered, so a notifier that changes
    // the state under that lock cannot miss us.
    lock.unlock();
    advance_locked(v);
    cv_.wait(v, [&] { return w.notified || w.timed_out; });
    for (Waiter** p = &waiters_; *p; p = &(*p)->next) {
        if (*p == &w) {
            *p = w.next;
            break;
        }
    }
    bool timed_out = w.timed_out && !w.notified;
    v.unlock();
    lock.lock();
    return !timed_out;
}

void VirtualClock::notify_all(ClockCondition& cond) {
    std::lock_guard<std::mutex> v(mutex_);
    bool any = false;
    for (Waiter* w = waiters_; w; w = w->next) {
        if (w->cond == &cond && !w->notified && !w->timed_out) {
            // Counted as running from this moment, before it is scheduled, so that time
            // cannot jump while the woken thread has not yet run.
            w->notified = true;
            if (w->participant) --idle_;
            any = true;
        }
    }
    if (any) cv_.notify_all();
}

void VirtualClock::thread_starting() {
    std::lock_guard<std::mutex> v(mutex_);
    ++participants_;
}

void VirtualClock::thread_ended() {
    std::unique_lock<std::mutex> v(mutex_);
    --participants_;
    cv_.notify_all(); // the destructor may be waiting for the last one
    advance_locked(v);
}

void VirtualClock::advance_to(clock_us t) {
    std::lock_guard<std::mutex> v(mutex_);
    if (t > now_) now_ = t;
    wake_due_locked();
}

void VirtualClock::advance_locked(std::unique_lock<std::mutex>&) {
    if (idle_ < participants_) return;
    clock_us next = kForever;
    for (Waiter* w = waiters_; w; w = w->next) {
        if (!w->notified && !w->timed_out && w->deadline < next) next = w->deadline;
    }
    if (next == kForever) return; // everyone waits for ever: nothing can happen
    if (next > now_) now_ = next;
    wake_due_locked();
}

void VirtualClock::wake_due_locked() {
    bool any = false;
    for (Waiter* w = waiters_; w; w = w->next) {
        if (!w->notified && !w->timed_out && w->deadline <= now_) {
            w->timed_out = true;
            if (w->participant) --idle_;
            any = true;
        }
    }
    if (any) cv_.notify_all();
}

} // namespace platform
