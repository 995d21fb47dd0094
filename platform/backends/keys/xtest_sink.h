// The XTest sink: key events for an X server, through its own connection. Each key goes out
// as the server's key code for the key table's Linux key: the evdev-numbered code (Linux code
// + 8) when the server's keymap has the table's keysym there, else the server's code for the
// keysym, else, on an evdev-numbered server, the Linux code + 8 (a key without a symbol, as
// uinput would send it). At process end keybd_event sends the key-ups of the held keys, and
// the sink waits until the server has carried them out; a sink that goes away while the
// process goes on (tests) lets go of what it holds, which the server would keep down.
#pragma once

#include "input/key_sink.h"

#include <memory>
#include <string>

namespace platform {

// Connects to the X server `display_name` (nullptr: $DISPLAY) and checks that it has XTEST.
// On failure returns null and sets `error` to one line.
std::unique_ptr<KeySink> make_xtest_sink(const char* display_name, std::string& error);

} // namespace platform
