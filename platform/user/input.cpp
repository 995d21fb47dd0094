// Input routing: pointer, keys and characters into the message queues.
#include "user/input_events.h"

#include "user/screen.h"
#include "user/window_manager.h"

namespace platform {

namespace {

// The right and bottom edges lie outside, so rectangles that share an edge never both claim a
// point.
bool in_rect(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Call with the lock held, as it reads the shared last_pointer; the time is the microsecond clock
// cut to milliseconds.
MSG input_msg(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    return MSG{hwnd, message, wp, lp, static_cast<DWORD>(now_us() / 1000), wm().last_pointer};
}

// Falls back to the active window when the focus handle finds no window; null when neither does,
// and callers then drop the input.
Window* keyboard_target_locked() {
    WindowManager& m = wm();
    if (Window* f = find_window_locked(m.focus)) return f;
    return find_window_locked(m.active);
}

} // namespace

void inject_pointer(int x, int y, bool down) {
    WindowManager& m = wm();
    // Both targets are only noted under the lock and acted on after it is released, because
    // PostMessageW takes the same mutex.
    HWND activate = nullptr;
    HWND nav_target = nullptr;
    {
        Lock lock(m.mutex);
        bool was = m.pointer_down;
        m.pointer_down = down;
        m.last_pointer = POINT{x, y};
        // A call that repeats the current down state is neither press nor release, so it becomes a
        // move.
        bool press = down && !was, release = !down && was;

        // The navigation bar is the shell's: its "ok" button answers a press and release on it.
        if (!m.capture && (m.nav_pressed || (press && in_rect(kNavBarRect, x, y)))) {
            if (press) {
                // Until the release, uncaptured moves stay with the bar even when the finger
                // leaves it.
                m.nav_pressed = true;
            } else if (release) {
                m.nav_pressed = false;
                Window* a = find_window_locked(m.active);
                if (a && a->nav_ok && in_rect(kNavOkRect, x, y)) nav_target = a->hwnd;
            }
        } else {
            Window* target =
                m.capture ? find_window_locked(m.capture) : hit_test_locked(POINT{x, y});
            if (!target) return;
            Window* top = top_level_of(target);
            // A disabled top-level window (the owner of a modal dialog) takes no input.
            if (!m.capture && (top->style & WS_DISABLED)) return;
            POINT o = screen_origin(target);
            // A touch at (50, 80) on a window with origin (10, 30) gives (40, 50).
            LPARAM lp = MAKELPARAM(x - o.x, y - o.y);
            UINT message = press ? WM_LBUTTONDOWN : release ? WM_LBUTTONUP : WM_MOUSEMOVE;
            post_input_locked(target, input_msg(target->hwnd, message, down ? MK_LBUTTON : 0, lp));
            if (press && top->hwnd != m.active && !top->owner) activate = top->hwnd;
        }
    }
    if (nav_target) PostMessageW(nav_target, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (activate) run_on_owner_thread(activate, [activate] { activate_window(activate); });
}

void inject_key(BYTE vk, bool down) {
    WindowManager& m = wm();
    Lock lock(m.mutex);
    // Read before it is overwritten, and recorded even when no window takes the key.
    bool was = m.key_down[vk] != 0;
    m.key_down[vk] = down ? 1 : 0;
    Window* target = keyboard_target_locked();
    if (!target) return;
    // Repeat count 1, bit 30 the previous state, bit 31 set on release.
    LPARAM lp = 1 | (was ? (1 << 30) : 0) | (down ? 0 : static_cast<LPARAM>(1u << 31));
    // A first press carries 1, a repeat while held 0x40000001, and the release after it
    // 0xC0000001.
    post_input_locked(target, input_msg(target->hwnd, down ? WM_KEYDOWN : WM_KEYUP, vk, lp));
}

void inject_char(char16_t c) {
    Lock lock(wm().mutex);
    Window* target = keyboard_target_locked();
    if (!target) return;
    post_input_locked(target, input_msg(target->hwnd, WM_CHAR, c, 1));
}

} // namespace platform
