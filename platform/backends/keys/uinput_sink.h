// The uinput sink: one virtual keyboard, made at start-up with every key of the key table and
// kept for the whole run. keybd_event releases the held keys at process end; the kernel would
// also release whatever the device still holds when it goes away with the process.
//
// The device is made with uinput's own requests (UI_SET_EVBIT, UI_SET_KEYBIT, then
// UI_DEV_SETUP and UI_DEV_CREATE as every uinput device of ours: backends/uinput/), each
// through the table of system calls a test can stand in for.
#pragma once

#include "backends/uinput/uinput_device.h"
#include "input/key_sink.h"

#include <memory>
#include <string>

namespace platform {

inline constexpr const char* kUinputDeviceName = "Corvane game pad keys";

// Creates the virtual keyboard through /dev/uinput and waits the 200 ms the desktop needs to
// pick it up (on the clock backend), so that no early event is lost. On failure returns null
// and sets `error` to one line that says what is wrong and what to do about it
// ("cannot use /dev/uinput: No such file or directory (load the module: ...)").
std::unique_ptr<KeySink> make_uinput_sink(std::string& error,
                                          const UinputCalls& calls = system_uinput_calls());

} // namespace platform
