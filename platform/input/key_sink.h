// The keys family: where keybd_event sends each event. keybd_event serialises its calls, so
// a sink sees one event at a time, in the order the calls were made, from any thread. Which
// keys are held is kept above the sinks (input/held_keys.h): at process end the key-ups of
// the keys still down come to the sink as ordinary events, so a sink releases nothing itself.
#pragma once

#include "kernel/backends.h"

#include "kernel/clock.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct KeyEvent {
    BYTE vk;
    BYTE scan;
    DWORD flags;
    ULONG_PTR extra;
    clock_us time_us; // on the clock backend
    bool down() const { return (flags & KEYEVENTF_KEYUP) == 0; }
};

class KeySink {
  public:
    virtual ~KeySink() = default;
    // One key-down or key-up. Called with keybd_event's lock held: never call back into it.
    virtual void key(const KeyEvent& event) = 0;
    // The process is ending: the key-ups of the keys still held come next, then nothing more.
    // A sink that holds an event back forgets it (nothing went out for it). Default: nothing.
    virtual void ending() {}
    // The last event has been handed over and the process ends right after: returns once
    // everything the sink was given has been delivered. Default: nothing to wait for.
    virtual void ended() {}
};

// The sink in use: the backend table's entry, or a sink that drops everything.
KeySink& key_sink();

// Sends the key-up of every key still held through the sink in use (VK_LWIN never: it is a
// hardware button's prefix, never held) and drops every keybd_event from then on, so that no
// key can go down after the last release (start-up code, at process end, from any thread;
// once, later calls return at once).
void end_key_events();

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

// Writes one line per event ("key-down 0x27", "key-up 0x86") and flushes it at once, so a
// pipe reader sees each event as it happens.
class PrintSink final : public KeySink {
  public:
    explicit PrintSink(std::FILE* out = stdout) : out_(out) {}
    void key(const KeyEvent& event) override;

  private:
    std::FILE* out_;
};

std::string format_key_event(const KeyEvent& event);

// Makes the sink for the start-up code's --keys option:
//   auto    uinput if /dev/uinput can be opened, else XTest if $DISPLAY is set and its server
//           answers, else print; what was passed over is said in one line on standard error
//           (with $WAYLAND_DISPLAY set, XTest's line warns that native Wayland windows will
//           not get the keys)
//   uinput  the virtual keyboard (input/uinput_sink.h); xtest: the X server of $DISPLAY
//   print   PrintSink on standard output, the program's raw events (and at process end the
//           key-up of each key still held); none: drops every event
// uinput and xtest come behind the hardware-button filter (input/hardware_buttons.h).
// Returns a sink the caller owns and installs in the backend table for the whole run; or null,
// with `error` set to one line, for an unknown mode or a sink that cannot be made (also one
// left out of this build for want of its library).
KeySink* choose_key_sink(const std::string& mode, std::string& error);

// Installs a sink in the backend table for a scope (tests), restoring the previous one.
class ScopedKeySink : public ScopedBackend<KeySink, &Backends::keys> {
  public:
    explicit ScopedKeySink(KeySink& sink) : ScopedBackend(&sink) {}
};

} // namespace platform
