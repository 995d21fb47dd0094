// X-side helpers for the SDL window's tests: a private server for a suite, and what a user or
// a window manager would do to the window (read it back, click, close it).
#pragma once

#include "user/display_backend.h"

#include <windows.h>

#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and the like as macros.
#include "support/xvfb.h" // a private X server
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace display_test {

// An X server for a test suite, tall enough for the window at scale 2, with $DISPLAY set to it
// (and nothing that would send SDL elsewhere).
class XServer {
  public:
    void start() {
        server_ = new testing_x::Xvfb("640x700x24");
        if (server_->display().empty()) return;
        setenv("DISPLAY", server_->display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        x_ = XOpenDisplay(server_->display().c_str());
    }
    void stop() {
        if (x_) XCloseDisplay(x_);
        x_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    Display* x() const { return x_; }
    std::string why_not() const { return server_ ? server_->error() : "not started"; }

  private:
    testing_x::Xvfb* server_ = nullptr;
    Display* x_ = nullptr;
};

// Every pixel of the (mapped) window is want(x / scale, y / scale), compared as RGB.
inline bool window_pixels_are(Display* x, Window w, int scale,
                              const std::function<std::uint32_t(int, int)>& want) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) return false;
    int width = platform::kScreenWidth * scale, height = platform::kScreenHeight * scale;
    XImage* img = XGetImage(x, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return false;
    bool ok = true;
    for (int py = 0; ok && py < height; ++py)
        for (int px = 0; ok && px < width; ++px)
            ok = (XGetPixel(img, px, py) & 0xFFFFFF) == (want(px / scale, py / scale) & 0xFFFFFF);
    XDestroyImage(img);
    return ok;
}

// The window's _NET_WM_NAME (UTF-8), empty when it has none.
inline std::string window_title(Display* x, Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_NAME", False), 0, 64, False,
                           XInternAtom(x, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

// The top-level window titled `title`, mapped, or 0.
inline Window find_titled(Display* x, const std::string& title) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable &&
            window_title(x, children[i]) == title)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// What a window manager's close button does: WM_DELETE_WINDOW.
inline void ask_to_close(Display* x, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
}

// The pointer over screen point (sx, sy) of a window at `scale` (inside that pixel's square).
inline void move_pointer(Display* x, Window w, int scale, int sx, int sy) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
    XTestFakeMotionEvent(x, -1, rx + sx * scale + scale / 2, ry + sy * scale + scale / 2,
                         CurrentTime);
    XFlush(x);
}

inline void press_button(Display* x, unsigned button) {
    XTestFakeButtonEvent(x, button, True, CurrentTime);
    XTestFakeButtonEvent(x, button, False, CurrentTime);
    XFlush(x);
}

inline void press_key(Display* x, KeySym sym) {
    KeyCode code = XKeysymToKeycode(x, sym);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XFlush(x);
}

} // namespace display_test
