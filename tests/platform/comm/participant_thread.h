// A std::thread that takes part in a virtual clock's simulation from before it starts (so time
// cannot run past it while it is being scheduled) until it has ended; joined on destruction.
#pragma once

#include "kernel/clock.h"
#include "kernel/clock_internal.h"

#include <functional>
#include <thread>

namespace testing_support {

class ParticipantThread {
  public:
    ParticipantThread(platform::VirtualClock& clock, std::function<void()> body) : clock_(clock) {
        clock_.thread_starting();
        thread_ = std::thread([this, body = std::move(body)] {
            platform::set_current_thread_participant(&clock_);
            body();
            platform::set_current_thread_participant(nullptr);
            clock_.thread_ended();
        });
    }
    ~ParticipantThread() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    ParticipantThread(const ParticipantThread&) = delete;
    ParticipantThread& operator=(const ParticipantThread&) = delete;

  private:
    platform::VirtualClock& clock_;
    std::thread thread_;
};

} // namespace testing_support
