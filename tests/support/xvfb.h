// A private X server for a test: Xvfb on a display number it picks itself, and an X client
// with a focused window that records the key events it is sent.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {
class Process;
}

namespace testing_x {

class Xvfb {
  public:
    // Starts the server and waits (at most 10 s) until it accepts connections. screen: the
    // size and depth of screen 0, as Xvfb's -screen takes it.
    explicit Xvfb(const char* screen = "640x480x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& error() const { return error_; }     // why it is not running
    const std::string& display() const { return display_; } // ":N"

  private:
    std::unique_ptr<testing_support::Process> server_;
    std::string display_;
    std::string error_;
};

struct KeyPressed {
    bool press;
    unsigned keycode;
    KeySym keysym; // level 0 of the key
    unsigned state;
    KeySym shifted; // level 1 (the numeric pad's digits, with Num Lock)
};

class FocusedWindow {
  public:
    // Opens its own connection, maps a window and gives it the input focus.
    explicit FocusedWindow(const std::string& display);
    ~FocusedWindow();
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;

    bool ok() const { return ok_; }
    // The next key press or release, or nothing after timeout_ms. Its keysyms are looked up
    // in the keymap as it was when the event came: keymap changes are taken in as they arrive,
    // in order with the key events, as an X program's event loop takes them.
    std::optional<KeyPressed> next_key(int timeout_ms = 5000);
    // Whether the server has any key down (XQueryKeymap).
    bool any_key_down();
    // Grabs the keyboard: every key event comes here from then on, also when a window that
    // opens later takes the focus (a program's own window, with no window manager to keep
    // the focus where it was). Returns whether the grab took.
    bool grab_keyboard();
    Display* display() { return display_; }

  private:
    std::optional<XEvent> next_event(int timeout_ms);
    void load_keymap();
    KeySym keysym_of(unsigned keycode, int column) const;
    Display* display_ = nullptr;
    int xkb_event_base_ = -1;
    int min_keycode_ = 8;
    int keysyms_per_ = 0;
    std::vector<KeySym> keymap_; // the core keymap as of the last event taken
    Window window_ = 0;
    bool ok_ = false;
};

} // namespace testing_x
