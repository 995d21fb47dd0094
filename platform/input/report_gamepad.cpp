// ReportGamepad: the pad's state to the controller in use, one report at a time, until the
// process ends.
#include "input/gamepad_backend.h"

#include <corvane_gamepad.h>

#include <mutex>

namespace platform {

namespace {

std::mutex& gamepad_mutex() {
    static std::mutex* m = new std::mutex(); // usable until the very end of the process
    return *m;
}

// Guarded by gamepad_mutex().
GamepadReports& gamepad_reports() {
    static GamepadReports* r = new GamepadReports(); // usable until the very end of the process
    return *r;
}

} // namespace

void GamepadReports::pass(GamepadBackend& backend, const GamepadReport& state) {
    if (!ended_) backend.report(state);
}

void GamepadReports::end(GamepadBackend& backend) {
    if (ended_) return;
    ended_ = true;
    backend.report(GamepadReport{});
    backend.ended();
}

void end_gamepad_reports() {
    std::lock_guard<std::mutex> lock(gamepad_mutex());
    gamepad_reports().end(gamepad());
}

} // namespace platform

void ReportGamepad(int x, int y, DWORD buttons) {
    using namespace platform;
    // Only the ten buttons the pad has.
    GamepadReport state{x, y, buttons & 0x3FF};
    std::lock_guard<std::mutex> lock(gamepad_mutex());
    gamepad_reports().pass(gamepad(), state);
}
