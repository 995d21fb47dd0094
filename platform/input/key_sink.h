// The keys family: where keybd_event sends each event. keybd_event serialises its calls, so
// a sink sees one event at a time, in the order the calls were made, from any thread. Which
// keys are held is kept above the sinks (input/held_keys.h): at process end the key-ups of
// the keys still down come to the sink as ordinary events, so a sink releases nothing itself.
#pragma once

#include "kernel/backend_rows.h"
#include "kernel/backends.h"

#include "kernel/clock.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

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
    // Whether events the sink was given did not go out (a write that failed, releases that
    // found no room in time); the sink has said so on standard error. Any thread.
    virtual bool lost_events() const { return false; }
    // What the sink is, for the start-up line ("print", "xtest on :0").
    virtual std::string describe() const { return "a key sink"; }
};

// The table's default: the `none` row, which drops everything.
template <> KeySink& default_backend<KeySink>();
// The sink in use.
inline KeySink& key_sink() { return backends().keys.get(); }

// Sends the key-up of every key still held through the sink in use (VK_LWIN never: it is a
// hardware button's prefix, never held) and drops every keybd_event from then on, so that no
// key can go down after the last release (start-up code, at process end, from any thread;
// once, later calls return at once). A sink that keeps keybd_event's lock for
// kEndLockWaitMs (a print sink waiting for a standard output that nobody reads) is not
// waited for longer: the releases are given up with one line on standard error, so that the
// process still ends. True when every event of the run went out: false when the sink lost
// some or the releases were given up.
bool end_key_events();
inline constexpr int kEndLockWaitMs = 1000;
// For tests: with the release at the end switched off, end_key_events does nothing at all (it
// neither releases nor ends the events), so a test sees what the program releases by itself.
void set_release_at_end(bool on);

// The keys family's rows (platform/backends/keys/), in the order `auto` tries them:
//   uinput  the virtual keyboard (uinput_sink.h)
//   xtest   the X server of $DISPLAY (xtest_sink.h)
//   print   PrintSink on standard output (print_sink.h), the program's raw events (and at
//           process end the key-up of each key still held)
//   none    drops every event
// uinput and xtest come behind the hardware-button filter (hardware_buttons.h). A sink whose
// library is loaded when it is made (xtest) maps it only then, so that a driver that prints
// its keys maps none of them. `auto` says what it passed over in one line on standard error
// ("corvane: keys: cannot use /dev/uinput: ...; printing key events on standard output"; with
// $WAYLAND_DISPLAY set, XTest's line warns that native Wayland windows will not get the keys).
extern const BackendFamilyOf<KeySink> keys_family;

// Installs a sink in the backend table for a scope (tests), restoring the previous one.
class ScopedKeySink : public ScopedBackend<KeySink, &Backends::keys> {
  public:
    explicit ScopedKeySink(KeySink& sink) : ScopedBackend(&sink) {}
};

} // namespace platform
