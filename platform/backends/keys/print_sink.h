// The print sink: one line per key event on a stream, for a run that must not type into the
// desktop (the demo) and for scripts that read the driver's keys from a pipe.
#pragma once

#include "input/key_sink.h"
#include "kernel/log.h"

#include <atomic>
#include <chrono>
#include <string>

#include <unistd.h>

namespace platform {

// Writes one line per event ("key-down 0x27", "key-up 0x86") on a descriptor, each at once
// with its own write, so a pipe reader sees each event as it happens. The descriptor is left
// as it was given (standard output is shared with the shell: it never becomes non-blocking);
// the sink waits for room with poll instead.
//   - While the driver runs, an event waits for as long as the reader takes: a slow reader
//     loses nothing. (The end does not wait for such a write: keybd_event gives up on a sink
//     that keeps its lock, input/key_sink.h.)
//   - From ending() on, the key-ups of the held keys get end_wait_ms together; those that
//     find no room by then are dropped, with one line on standard error.
//   - A write that fails (standard output closed, /dev/full, a pipe whose reader has gone)
//     says so once on standard error, and the sink counts its events as lost.
class PrintSink final : public KeySink {
  public:
    explicit PrintSink(int fd = STDOUT_FILENO, int end_wait_ms = 1000)
        : fd_(fd), end_wait_ms_(end_wait_ms) {}
    void key(const KeyEvent& event) override;
    void ending() override;
    void ended() override;
    bool lost_events() const override { return lost_.load(); }
    std::string describe() const override { return "print (key events on standard output)"; }

  private:
    enum class Wrote { all, failed, timed_out };
    Wrote write_line(const std::string& line);

    const int fd_;
    const int end_wait_ms_;
    bool ending_ = false;                                // guarded by keybd_event's lock
    std::chrono::steady_clock::time_point end_deadline_; // from ending() on
    int dropped_at_end_ = 0;                             // key-ups that found no room in time
    std::atomic<bool> lost_{false};
    LogOnce write_failure_{LogLevel::error, 1};
};

std::string format_key_event(const KeyEvent& event);

// Start-up, before anything is opened: a standard stream (0, 1, 2) that the driver was started
// without is given a descriptor that refuses the stream's direction (/dev/null opened the other
// way). Its number stays taken, so that no file, port or socket the driver opens later gets it
// (the key lines or the log would go into it), and a write fails as on a closed stream, which
// the print sink reports. False, with the reason, when /dev/null cannot be opened.
bool hold_closed_standard_streams(std::string& error);

} // namespace platform
