// The uinput game pad: a joystick of its own, "Corvane game pad", made at start-up and kept
// for the whole run, laid out as the kernel's gamepad documentation asks, so that SDL and the
// games that read controllers map it by themselves:
//   ABS_X  -64..63, the pad's X
//   ABS_Y  -63..64, the pad's Y negated (evdev's Y points down: the stick pushed up is
//          negative), fuzz 0, a flat of 4 around the centre on both
//   Buttons 1 to 10 on BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR, BTN_SELECT,
//          BTN_START, BTN_TL2, BTN_TR2, in that order (nothing that SDL maps to nothing, such
//          as BTN_C or BTN_Z, and no BTN_MODE, which is its guide button)
// It is a device apart from the key sink's keyboard: a device with both keys and a stick is
// taken for a keyboard. Each report writes what changed, then SYN_REPORT, in one write.
#pragma once

#include "backends/uinput/uinput_device.h"
#include "input/gamepad_backend.h"

#include <memory>
#include <string>

namespace platform {

inline constexpr const char* kUinputGamepadName = "Corvane game pad";
inline constexpr int kGamepadFlat = 4;

// The Linux code of each button, Button 1 first.
inline constexpr unsigned kGamepadButtonCodes[10] = {BTN_SOUTH, BTN_EAST, BTN_NORTH,  BTN_WEST,
                                                     BTN_TL,    BTN_TR,   BTN_SELECT, BTN_START,
                                                     BTN_TL2,   BTN_TR2};

// Creates the joystick through /dev/uinput and waits the 200 ms the desktop needs before the
// first report. On failure returns null and sets `error` to one line that says what is wrong
// and what to do about it, as the key sink's does.
std::unique_ptr<GamepadBackend>
make_uinput_gamepad(std::string& error, const UinputCalls& calls = system_uinput_calls());

} // namespace platform
