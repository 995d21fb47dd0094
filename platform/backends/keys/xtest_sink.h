// The XTest sink: key events for an X server, through its own connection. Each key goes out
// as the server's key code for the key table's Linux key, chosen in this order:
//   1. the evdev-numbered code (Linux code + 8) when the server's keymap has the table's keysym
//      there: the same key uinput would press;
//   2. else another key of the server's keymap that carries the keysym;
//   3. else, on an evdev-numbered server, the Linux code + 8 when that key carries some other
//      symbol (the same key as on uinput, e.g. F13 is XF86Tools in the usual keymap);
//   4. else a key the sink binds to the keysym for the run: the Linux code + 8 when that key
//      has no symbol at all (F19, F24 and the Japanese keypad comma in the usual keymap), or
//      another key code without symbols. A client that reads the keysym would otherwise get
//      NoSymbol. A binding that another client's keymap change wipes out is made again at the
//      next key-down that needs it.
// At process end keybd_event sends the key-ups of the held keys; the sink waits until the
// server has carried them out, and only then takes its bindings back (those keys get no symbol
// again), so that the key-ups still carry their keysyms for a client that reads its events in
// order. A sink that goes away while the process goes on (tests) lets go of what it holds,
// which the server would keep down, and takes its bindings back too. A driver killed outright
// leaves its bindings on the server, where they do little harm: they are on keys that had no
// symbol (in the usual keymap, the very keys whose names they give).
#pragma once

#include "input/key_sink.h"

#include <memory>
#include <string>

namespace platform {

struct X11LibraryFiles; // backends/keys/x11_library.h

// Loads Xlib and XTest (the first time), connects to the X server `display_name` (nullptr:
// $DISPLAY), checks that it has XTEST and binds the keys the keymap lacks. On failure returns
// null and sets `error` to one line ("XTest needs libXtst.so.6, which cannot be loaded: ...").
std::unique_ptr<KeySink> make_xtest_sink(const char* display_name, std::string& error);

// The same with the libraries taken from the files named, for tests.
std::unique_ptr<KeySink> make_xtest_sink(const char* display_name, const X11LibraryFiles& files,
                                         std::string& error);

// Whether make_xtest_sink would succeed now, for `corvane --doctor`: the libraries loaded and
// the display opened and checked for XTEST as it does, then closed, binding nothing. Empty, or
// make_xtest_sink's line.
std::string xtest_refusal(const char* display_name);

} // namespace platform
