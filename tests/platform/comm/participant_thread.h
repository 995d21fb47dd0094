// A std::thread that takes part in a virtual clock's simulation from before it starts (so time
// cannot run past it while it is being scheduled) until it has ended; joined on destruction.
#pragma once

#include "kernel/clock.h"

#include <functional>
#include <thread>

namespace testing_support {

class ParticipantThread {
  public:
    ParticipantThread(platform::VirtualClock& clock, std::function<void()> body)
        : thread_(platform::participant_thread(clock, std::move(body))) {}
    ~ParticipantThread() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    ParticipantThread(const ParticipantThread&) = delete;
    ParticipantThread& operator=(const ParticipantThread&) = delete;

  private:
    std::thread thread_;
};

} // namespace testing_support
