// Xlib and XTest, loaded when the XTest sink is chosen and not before: a driver that prints its
// keys, or sends them through uinput, maps neither them nor what they pull in (xcb, Xau, Xdmcp,
// Xext). The sink calls X through this table only; the headers give the types and macros.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <optional>
#include <string>

namespace platform {

#define CORVANE_X11_FUNCTIONS(X)                                                                   \
    X(XOpenDisplay)                                                                                \
    X(XCloseDisplay)                                                                               \
    X(XDisplayName)                                                                                \
    X(XDisplayKeycodes)                                                                            \
    X(XFlush)                                                                                      \
    X(XSync)                                                                                       \
    X(XPending)                                                                                    \
    X(XNextEvent)                                                                                  \
    X(XFree)                                                                                       \
    X(XRefreshKeyboardMapping)                                                                     \
    X(XGetKeyboardMapping)                                                                         \
    X(XChangeKeyboardMapping)                                                                      \
    X(XkbKeycodeToKeysym)

#define CORVANE_XTST_FUNCTIONS(X)                                                                  \
    X(XTestQueryExtension)                                                                         \
    X(XTestFakeKeyEvent)

struct X11Library {
#define CORVANE_X11_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_X11_FUNCTIONS(CORVANE_X11_POINTER)
    CORVANE_XTST_FUNCTIONS(CORVANE_X11_POINTER)
#undef CORVANE_X11_POINTER
};

// The files the table comes from, by soname.
struct X11LibraryFiles {
    const char* x11 = "libX11.so.6";
    const char* xtst = "libXtst.so.6";
};

// The loaded libraries (once per process, never unloaded: Xlib keeps per-process state and
// hooks that outlive any one connection), or nullptr and `error` set to one line when a file
// or one of its functions is missing ("XTest needs libXtst.so.6, which cannot be loaded: ...").
const X11Library* load_x11_library(std::string& error);

// The same from the files named, loaded on each call and never cached (and, once loaded, never
// unloaded either): what a missing file looks like, for tests.
std::optional<X11Library> load_x11_library_files(const X11LibraryFiles& files, std::string& error);

} // namespace platform
