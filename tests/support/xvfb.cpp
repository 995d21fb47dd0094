#include "xvfb.h"

#include "process.h"

#include <X11/XKBlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace testing_x {

namespace {

using steady = std::chrono::steady_clock;

int remaining_ms(steady::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

Xvfb::Xvfb(const char* screen) {
    int raw[2];
    if (pipe2(raw, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Both ends away from fd 3, or the dup2 onto it would keep close-on-exec.
    int fds[2] = {fcntl(raw[0], F_DUPFD_CLOEXEC, 10), fcntl(raw[1], F_DUPFD_CLOEXEC, 10)};
    close(raw[0]);
    close(raw[1]);
    // Xvfb writes its display number on fd 3 once it accepts connections; what it says
    // otherwise goes nowhere, so that it never waits on a pipe nobody reads. -noreset: it must not
    // start over (and refuse connections meanwhile) each time its last client leaves.
    const int fd = fds[1];
    try {
        server_ = std::make_unique<testing_support::Process>(
            "Xvfb",
            std::vector<std::string>{"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                     "-noreset"},
            std::vector<std::string>{}, [fd] {
                int null = open("/dev/null", O_WRONLY);
                return null >= 0 && dup2(null, 1) == 1 && dup2(null, 2) == 2 && dup2(fd, 3) == 3;
            });
    } catch (const std::runtime_error& e) {
        close(fds[0]);
        close(fds[1]);
        error_ = std::string("cannot start Xvfb: ") + e.what();
        return;
    }
    close(fds[1]);
    std::string number;
    auto deadline = steady::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        // A server that could not be run at all ends at once with 127.
        error_ = server_->wait_exit(1000) == 127 ? "cannot start Xvfb: not found"
                                                 : "Xvfb did not report a display within 10 s";
        return;
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (!server_) return;
    server_->signal(SIGTERM);
    server_->wait_exit(5000); // else killed outright as it goes
}

FocusedWindow::FocusedWindow(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) return;
    int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 200, 100, 0,
                                  BlackPixel(display_, screen), WhitePixel(display_, screen));
    int opcode, error_base, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    } else {
        xkb_event_base_ = -1;
    }
    load_keymap();
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    for (;;) {
        std::optional<XEvent> e = next_event(5000);
        if (!e) return;
        if (e->type == MapNotify) break;
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    Window focus;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    ok_ = focus == window_;
}

FocusedWindow::~FocusedWindow() {
    if (!display_) return;
    // Gone before the next window takes the focus: a window the server destroys later, when
    // it gets round to this connection's end, would hand the focus back to the root.
    if (window_) XDestroyWindow(display_, window_);
    XSync(display_, False);
    XCloseDisplay(display_);
}

std::optional<XEvent> FocusedWindow::next_event(int timeout_ms) {
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            return e;
        }
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    }
}

std::optional<KeyPressed> FocusedWindow::next_key(int timeout_ms) {
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::optional<XEvent> e = next_event(remaining_ms(deadline));
        if (!e) return std::nullopt;
        // Xlib's own lookup would apply a keymap change as soon as it has been read off the
        // connection, even ahead of key events still queued before it; and with XKB a client
        // hears of a change only through the XKB event it asks for.
        bool xkb_map = xkb_event_base_ >= 0 && e->type == xkb_event_base_ &&
                       reinterpret_cast<const XkbAnyEvent*>(&*e)->xkb_type == XkbMapNotify;
        if (xkb_map || (e->type == MappingNotify && e->xmapping.request == MappingKeyboard))
            load_keymap();
        if (e->type != KeyPress && e->type != KeyRelease) continue;
        return KeyPressed{e->type == KeyPress, e->xkey.keycode, keysym_of(e->xkey.keycode, 0),
                          e->xkey.state, keysym_of(e->xkey.keycode, 1)};
    }
}

void FocusedWindow::load_keymap() {
    int max_keycode = 0;
    XDisplayKeycodes(display_, &min_keycode_, &max_keycode);
    int count = max_keycode - min_keycode_ + 1;
    KeySym* syms =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(min_keycode_), count, &keysyms_per_);
    keymap_.assign(syms, syms + (syms ? count * keysyms_per_ : 0));
    if (syms) XFree(syms);
}

KeySym FocusedWindow::keysym_of(unsigned keycode, int column) const {
    std::size_t i = (keycode - min_keycode_) * keysyms_per_ + column;
    if (static_cast<int>(keycode) < min_keycode_ || column >= keysyms_per_ || i >= keymap_.size())
        return NoSymbol;
    return keymap_[i];
}

bool FocusedWindow::any_key_down() {
    char keys[32];
    XQueryKeymap(display_, keys);
    for (char k : keys) {
        if (k != 0) return true;
    }
    return false;
}

bool FocusedWindow::grab_keyboard() {
    return XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
           GrabSuccess;
}

} // namespace testing_x
