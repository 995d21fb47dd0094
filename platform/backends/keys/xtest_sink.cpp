// The XTest sink: each key event as a fake key press or release on the X server.
#include "backends/keys/xtest_sink.h"

#include "backends/keys/key_table.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>

namespace platform {

namespace {

// X servers built on evdev number their keys as the Linux code plus 8.
constexpr unsigned kEvdevOffset = 8;

class XTestSink final : public KeySink {
  public:
    explicit XTestSink(Display* display) : display_(display) {
        XDisplayKeycodes(display_, &min_keycode_, &max_keycode_);
        evdev_numbered_ = has_symbol_at(XK_Escape, 1 /* KEY_ESC */ + kEvdevOffset);
    }

    ~XTestSink() override {
        for (unsigned& keycode : held_) {
            if (keycode != 0) XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
            keycode = 0;
        }
        ended();
        XCloseDisplay(display_);
    }

    void key(const KeyEvent& event) override {
        read_pending_events();
        if (event.down()) {
            const KeyMapping* m = find_key_mapping(event.vk);
            if (!m) {
                warn_dropped_key_once(event.vk, "has no Linux key");
                return;
            }
            unsigned keycode = keycode_for(*m);
            if (keycode == 0) {
                warn_dropped_key_once(event.vk, "has no key on the X server");
                return;
            }
            held_[event.vk] = keycode;
            XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
            XFlush(display_);
        } else if (unsigned keycode = held_[event.vk]) {
            // The key that went down, even if the keymap has changed since.
            held_[event.vk] = 0;
            XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
            XFlush(display_);
        }
    }

    void ended() override {
        // Waits until the server has carried the releases out: the process ends right after,
        // and a server can drop the last fake events of a client that has gone away (the keys
        // then stay down on the desktop).
        XSync(display_, False);
    }

  private:
    bool in_range(unsigned keycode) const {
        return static_cast<int>(keycode) >= min_keycode_ &&
               static_cast<int>(keycode) <= max_keycode_;
    }

    // Whether the keysym is on the key, unshifted or shifted (the numeric pad has its digits
    // on the second level).
    bool has_symbol_at(KeySym keysym, unsigned keycode) {
        if (!in_range(keycode)) return false;
        for (int level = 0; level < 2; ++level) {
            if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, level) == keysym)
                return true;
        }
        return false;
    }

    unsigned keycode_for(const KeyMapping& m) {
        unsigned evdev = m.linux_code + kEvdevOffset;
        if (has_symbol_at(m.keysym, evdev)) return evdev;
        if (KeyCode keycode = XKeysymToKeycode(display_, m.keysym)) return keycode;
        if (evdev_numbered_ && in_range(evdev)) return evdev;
        return 0;
    }

    // Keeps Xlib's copy of the keymap current: the server tells every client of a change.
    void read_pending_events() {
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        }
    }

    Display* display_;
    int min_keycode_ = 8;
    int max_keycode_ = 255;
    bool evdev_numbered_ = false;
    std::array<unsigned, 256> held_{}; // X key code held down, per virtual-key code
};

} // namespace

std::unique_ptr<KeySink> make_xtest_sink(const char* display_name, std::string& error) {
    const char* shown = display_name ? display_name : XDisplayName(nullptr);
    Display* display = XOpenDisplay(display_name);
    if (!display) {
        error = std::string("cannot open X display '") + (shown ? shown : "") + "'";
        return nullptr;
    }
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        error = std::string("X display '") + DisplayString(display) + "' has no XTEST extension";
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XTestSink>(display);
}

} // namespace platform
