// The gamepad family: where ReportGamepad sends the pad's state (corvane_gamepad.h, the
// platform's own extension). ReportGamepad serialises its calls, so a backend sees one report
// at a time, in the order the calls were made, from any thread (the program calls it from its
// reader thread only).
#pragma once

#include "kernel/backend_rows.h"
#include "kernel/backends.h"

#include <windows.h>

#include <string>

namespace platform {

// The pad as it decodes it: X and Y from -64 to 63, Y positive up; Button n is bit n-1.
struct GamepadReport {
    int x = 0;
    int y = 0;
    DWORD buttons = 0;
    bool operator==(const GamepadReport&) const = default;
};

class GamepadBackend {
  public:
    virtual ~GamepadBackend() = default;
    // The pad's state now: a backend sends what changed since the last report, and nothing
    // when nothing did. Called with ReportGamepad's lock held.
    virtual void report(const GamepadReport& state) = 0;
    // The process ends right after: the centred report has been handed over; the backend
    // removes what it made at the start (the joystick), so that no game sees it held.
    // Default: nothing to remove.
    virtual void ended() {}
    // What it is, for the start-up line ("uinput (the joystick ...)").
    virtual std::string describe() const { return "a game controller"; }
};

// The table's default: the `none` row, which drops everything.
template <> GamepadBackend& default_backend<GamepadBackend>();
// The controller in use.
inline GamepadBackend& gamepad() {
    return backends().gamepad.get();
}

// What the process-wide ReportGamepad keeps: whether the end has come. Not thread-safe by
// itself; ReportGamepad's lock guards the process-wide one.
class GamepadReports {
  public:
    // Hands `state` to `backend`, unless the end has come (then drops it).
    void pass(GamepadBackend& backend, const GamepadReport& state);
    // Sends the centred report (stick in the middle, every button up) through `backend`, lets
    // it remove its device, and drops every report from then on. Once; later calls do nothing.
    void end(GamepadBackend& backend);
    bool ended() const { return ended_; }

  private:
    bool ended_ = false;
};

// At process end (start-up code, from any thread): the centred report through the controller
// in use, the controller removed, and no ReportGamepad reaches it from then on.
void end_gamepad_reports();

// The gamepad family's rows (platform/backends/gamepad/):
//   uinput  a joystick of its own, "Corvane game pad" (uinput_gamepad.h); never auto's
//           choice: a game that reads keys and the controller would get every press twice
//   none    drops every report: `auto`, and the table's default
extern const BackendFamilyOf<GamepadBackend> gamepad_family;

// Installs a controller in the backend table for a scope (tests), restoring the previous one.
class ScopedGamepad : public ScopedBackend<GamepadBackend, &Backends::gamepad> {
  public:
    explicit ScopedGamepad(GamepadBackend& backend) : ScopedBackend(&backend) {}
};

} // namespace platform
