// The XTest sink: each key event as a fake key press or release on the X server.
#include "backends/keys/xtest_sink.h"

#include "backends/keys/key_table.h"

#include "backends/keys/x11_library.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <vector>

namespace platform {

namespace {

// X servers built on evdev number their keys as the Linux code plus 8.
constexpr unsigned kEvdevOffset = 8;

class XTestSink final : public KeySink {
  public:
    XTestSink(const X11Library& x, Display* display) : x_(x), display_(display) {
        x_.XDisplayKeycodes(display_, &min_keycode_, &max_keycode_);
        evdev_numbered_ = has_symbol_at(XK_Escape, 1 /* KEY_ESC */ + kEvdevOffset);
        // Every binding the table needs, before the first key: programs started after the
        // driver find them in the keymap they load, the others are told now, not at a key.
        for (const KeyMapping& m : key_table())
            keycode_for(m);
        read_pending_events();
    }

    ~XTestSink() override {
        for (unsigned& keycode : held_) {
            if (keycode != 0) x_.XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
            keycode = 0;
        }
        ended();
        x_.XCloseDisplay(display_);
    }

    std::string describe() const override {
        return std::string("xtest (the X server of ") + DisplayString(display_) + ")";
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
            x_.XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
            x_.XFlush(display_);
        } else if (unsigned keycode = held_[event.vk]) {
            // The key that went down, even if the keymap has changed since.
            held_[event.vk] = 0;
            x_.XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
            x_.XFlush(display_);
        }
    }

    void ended() override {
        // Waits until the server has carried the releases out: the process ends right after,
        // and a server can drop the last fake events of a client that has gone away (the keys
        // then stay down on the desktop). The bindings go only after that, so that the
        // releases reach the clients ahead of the keymap change.
        x_.XSync(display_, False);
        unbind_all();
    }

  private:
    struct Binding {
        KeySym keysym;
        unsigned keycode;
    };

    bool in_range(unsigned keycode) const {
        return static_cast<int>(keycode) >= min_keycode_ &&
               static_cast<int>(keycode) <= max_keycode_;
    }

    // Whether the keysym is on the key, unshifted or shifted (the numeric pad has its digits
    // on the second level).
    bool has_symbol_at(KeySym keysym, unsigned keycode) {
        if (!in_range(keycode)) return false;
        for (int level = 0; level < 2; ++level) {
            if (x_.XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, level) == keysym)
                return true;
        }
        return false;
    }

    bool is_bound(unsigned keycode) const {
        return std::any_of(bindings_.begin(), bindings_.end(),
                           [&](const Binding& b) { return b.keycode == keycode; });
    }

    // A key of the server's own keymap that carries the keysym (never one of our bindings,
    // which would make the choice depend on what was bound first), or 0.
    unsigned key_carrying(KeySym keysym) {
        for (int keycode = min_keycode_; keycode <= max_keycode_; ++keycode) {
            unsigned k = static_cast<unsigned>(keycode);
            if (!is_bound(k) && has_symbol_at(keysym, k)) return k;
        }
        return 0;
    }

    // The server's keymap from min_keycode_ on, read afresh: keysyms_per_ per key.
    std::vector<KeySym> server_keymap() {
        int count = max_keycode_ - min_keycode_ + 1;
        int per = 0;
        KeySym* syms =
            x_.XGetKeyboardMapping(display_, static_cast<KeyCode>(min_keycode_), count, &per);
        std::vector<KeySym> map;
        if (syms) {
            map.assign(syms, syms + static_cast<std::size_t>(count) * per);
            x_.XFree(syms);
        }
        keysyms_per_ = per;
        return map;
    }

    // Whether the key carries `keysym` and nothing else (NoSymbol: nothing at all), as the
    // server has it. A server with XKB repeats a key's symbol in the core map's columns of
    // the second group.
    bool key_holds_only(const std::vector<KeySym>& map, unsigned keycode, KeySym keysym) const {
        if (!in_range(keycode) || keysyms_per_ <= 0) return false;
        std::size_t first = static_cast<std::size_t>(keycode - min_keycode_) * keysyms_per_;
        if (first + keysyms_per_ > map.size() || map[first] != keysym) return false;
        return std::all_of(map.begin() + first, map.begin() + first + keysyms_per_,
                           [&](KeySym s) { return s == keysym || s == NoSymbol; });
    }

    // The key bound to the keysym for the run, binding one if need be: the evdev-numbered key
    // when it has no symbol, else the highest key code without any; 0 when there is none.
    unsigned bound_key(KeySym keysym, unsigned evdev) {
        if (unbound_) return 0;
        auto it = std::find_if(bindings_.begin(), bindings_.end(),
                               [&](const Binding& b) { return b.keysym == keysym; });
        if (it != bindings_.end() && has_symbol_at(keysym, it->keycode)) return it->keycode;
        std::vector<KeySym> map = server_keymap();
        if (it != bindings_.end()) {
            // Another client's keymap has replaced ours: bind again, on the same key if it is
            // still free.
            if (key_holds_only(map, it->keycode, keysym)) return it->keycode;
            unsigned keycode = it->keycode;
            bindings_.erase(it);
            if (key_holds_only(map, keycode, NoSymbol)) return bind(keysym, keycode);
        }
        if (evdev_numbered_ && !is_bound(evdev) && key_holds_only(map, evdev, NoSymbol))
            return bind(keysym, evdev);
        for (int keycode = max_keycode_; keycode >= min_keycode_; --keycode) {
            unsigned k = static_cast<unsigned>(keycode);
            if (!is_bound(k) && key_holds_only(map, k, NoSymbol)) return bind(keysym, k);
        }
        return 0;
    }

    unsigned bind(KeySym keysym, unsigned keycode) {
        KeySym sym = keysym;
        x_.XChangeKeyboardMapping(display_, static_cast<int>(keycode), 1, &sym, 1);
        // Round trip: the server has the key before a fake event for it can come.
        x_.XSync(display_, False);
        bindings_.push_back(Binding{keysym, keycode});
        return keycode;
    }

    // Gives the bound keys back their lack of symbols, unless another client has put its own
    // there since. Once; from then on nothing is bound.
    void unbind_all() {
        if (unbound_) return;
        unbound_ = true;
        if (bindings_.empty()) return;
        std::vector<KeySym> map = server_keymap();
        for (const Binding& b : bindings_) {
            if (!key_holds_only(map, b.keycode, b.keysym)) continue;
            KeySym none = NoSymbol;
            x_.XChangeKeyboardMapping(display_, static_cast<int>(b.keycode), 1, &none, 1);
        }
        bindings_.clear();
        x_.XSync(display_, False);
    }

    unsigned keycode_for(const KeyMapping& m) {
        unsigned evdev = m.linux_code + kEvdevOffset;
        if (has_symbol_at(m.keysym, evdev)) return evdev;
        if (unsigned keycode = key_carrying(m.keysym)) return keycode;
        bool evdev_key = evdev_numbered_ && in_range(evdev);
        if (evdev_key && has_any_symbol(evdev)) return evdev;
        if (unsigned keycode = bound_key(m.keysym, evdev)) return keycode;
        // No key code left to bind: the key uinput would press, without a symbol.
        return evdev_key ? evdev : 0;
    }

    bool has_any_symbol(unsigned keycode) {
        for (int level = 0; level < 2; ++level) {
            if (x_.XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, level) != NoSymbol)
                return true;
        }
        return false;
    }

    // Keeps Xlib's copy of the keymap current: the server tells every client of a change.
    void read_pending_events() {
        while (x_.XPending(display_) > 0) {
            XEvent e;
            x_.XNextEvent(display_, &e);
            if (e.type == MappingNotify) x_.XRefreshKeyboardMapping(&e.xmapping);
        }
    }

    const X11Library x_; // Xlib and XTest, loaded when the sink was made
    Display* display_;
    int min_keycode_ = 8;
    int max_keycode_ = 255;
    int keysyms_per_ = 0;
    bool evdev_numbered_ = false;
    std::vector<Binding> bindings_;    // at most one per keysym of the table
    bool unbound_ = false;             // the process end has come: no more bindings
    std::array<unsigned, 256> held_{}; // X key code held down, per virtual-key code
};

} // namespace

namespace {

// The display, with XTest on it; null with the line saying why not.
Display* open_xtest_display(const X11Library& x, const char* display_name, std::string& error) {
    const char* shown = display_name ? display_name : x.XDisplayName(nullptr);
    Display* display = x.XOpenDisplay(display_name);
    if (!display) {
        error = std::string("cannot open X display '") + (shown ? shown : "") + "'";
        return nullptr;
    }
    int event_base, error_base, major, minor;
    if (!x.XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        error = std::string("X display '") + DisplayString(display) + "' has no XTEST extension";
        x.XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

std::unique_ptr<KeySink> connect(const X11Library& x, const char* display_name,
                                 std::string& error) {
    Display* display = open_xtest_display(x, display_name, error);
    if (!display) return nullptr;
    return std::make_unique<XTestSink>(x, display);
}

} // namespace

std::unique_ptr<KeySink> make_xtest_sink(const char* display_name, std::string& error) {
    const X11Library* x = load_x11_library(error);
    return x ? connect(*x, display_name, error) : nullptr;
}

std::unique_ptr<KeySink> make_xtest_sink(const char* display_name, const X11LibraryFiles& files,
                                         std::string& error) {
    std::optional<X11Library> x = load_x11_library_files(files, error);
    return x ? connect(*x, display_name, error) : nullptr;
}

std::string xtest_refusal(const char* display_name) {
    std::string error;
    const X11Library* x = load_x11_library(error);
    if (!x) return error;
    // Connected and let go: nothing bound in the keymap, no key sent.
    if (Display* display = open_xtest_display(*x, display_name, error)) x->XCloseDisplay(display);
    return error;
}

} // namespace platform
