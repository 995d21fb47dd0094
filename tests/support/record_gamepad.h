// The recording game controller: every report kept in memory with its time on the clock, for
// tests that look at what the program handed to ReportGamepad.
#pragma once

#include "input/gamepad_backend.h"
#include "kernel/clock.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform {

class RecordGamepad final : public GamepadBackend {
  public:
    struct Report {
        GamepadReport state;
        clock_us time_us;
    };
    void report(const GamepadReport& state) override;
    void ended() override;
    std::vector<Report> reports();
    // "40,0,000 0,0,000" (X, Y, the button word in hex), in order.
    std::string text();
    bool ended_seen();

  private:
    std::mutex mutex_;
    std::vector<Report> reports_;
    bool ended_ = false;
};

} // namespace platform
