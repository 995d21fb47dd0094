// The handheld's hardware-button convention, undone for a Linux desktop.
//
// A hardware button goes out as a VK_LWIN key-down followed at once by the key-down of a code
// of 0x80 or more, and no VK_LWIN key-up ever comes. Passed on as it is, that would leave Super
// held on the desktop. This filter sits in front of a real sink and makes the pair the one key
// of the code. It holds a VK_LWIN key-down back and decides on the next event:
//   - the key-down of a code of 0x80 or more: the VK_LWIN is swallowed, the code goes on;
//   - anything else, or nothing within kLwinPrefixWindowMs on the clock: the VK_LWIN was a key
//     of its own and goes on as a Super tap (down and up) before that event.
// Super is therefore never left down, and a VK_LWIN key-up is dropped (Super is not held).
// Every other event goes on unchanged. The inner sink still sees one event at a time (under
// the filter's lock), from the caller's thread or from the filter's window thread.
#pragma once

#include "input/key_sink.h"
#include "kernel/clock.h"

#include <memory>
#include <thread>

namespace platform {

inline constexpr std::int64_t kLwinPrefixWindowMs = 100;

class HardwareButtonFilter final : public KeySink {
  public:
    // Uses the clock backend in use now for its window; that clock must outlive the filter.
    explicit HardwareButtonFilter(KeySink& inner);
    explicit HardwareButtonFilter(std::unique_ptr<KeySink> inner);
    ~HardwareButtonFilter() override;
    HardwareButtonFilter(const HardwareButtonFilter&) = delete;
    HardwareButtonFilter& operator=(const HardwareButtonFilter&) = delete;

    void key(const KeyEvent& event) override;
    // Forgets a VK_LWIN still held back (nothing was sent for it): the releases that follow
    // must not turn it into a Super tap. Then tells the inner sink.
    void ending() override;
    void ended() override;
    bool lost_events() const override { return inner_.lost_events(); }
    std::string describe() const override { return inner_.describe(); }

  private:
    void send_super_tap_locked();
    void run_window();

    std::unique_ptr<KeySink> owned_;
    KeySink& inner_;
    Clock& clock_;
    std::mutex mutex_;
    ClockCondition changed_;
    bool pending_ = false; // a VK_LWIN key-down is held back
    KeyEvent pending_event_{};
    clock_us pending_deadline_us_ = 0;
    bool stopping_ = false;
    std::thread window_thread_;
};

} // namespace platform
