// The uinput sink: one virtual keyboard, made at start-up with every key of the key table and
// kept for the whole run. keybd_event releases the held keys at process end; the kernel would
// also release whatever the device still holds when it goes away with the process.
#pragma once

#include "input/key_sink.h"

#include <memory>
#include <string>

struct libevdev;

namespace platform {

// The description of the virtual keyboard: EV_KEY with every Linux key of the key table, and
// EV_SYN. The caller frees it with libevdev_free.
libevdev* make_keyboard_description();

// Creates the virtual keyboard through /dev/uinput and waits the 200 ms the desktop needs to
// pick it up (on the clock backend), so that no early event is lost. On failure returns null
// and sets `error` to one line ("cannot use /dev/uinput: No such file or directory").
std::unique_ptr<KeySink> make_uinput_sink(std::string& error);

} // namespace platform
