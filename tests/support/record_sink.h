// The recording key sink: every key event kept in memory with its time on the clock, for
// tests and benchmarks that look at what the program sent.
#pragma once

#include "input/key_sink.h"
#include "kernel/clock.h"

#include <mutex>
#include <vector>

namespace platform {

// Keeps every event in memory, for tests.
class RecordSink final : public KeySink {
  public:
    void key(const KeyEvent& event) override;
    std::vector<KeyEvent> events();
    void clear();
    // Waits (on the clock backend) until at least `count` events are recorded, or until the
    // deadline; returns whether they are.
    bool wait_for_count(std::size_t count, clock_us deadline);

  private:
    std::mutex mutex_;
    ClockCondition changed_;
    std::vector<KeyEvent> events_;
};

} // namespace platform
