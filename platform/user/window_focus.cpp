// Who has the input: the active (foreground) window and its activation, the keyboard focus,
// enabling and disabling, the capture and the key state; and FindWindowW, with the handler
// through which another process raises one of our windows.
#include "kernel/backends.h"
#include "kernel/text.h"
#include "user/display_backend.h"
#include "user/window_directory_backend.h"
#include "user/window_manager.h"

#include <mutex>

namespace platform {

namespace {

// A later copy of the program asks for our window: it becomes the foreground window here,
// and the display brings our window forward on the desktop, where the user is looking.
RaiseResult raise_for_another_process(HWND hwnd, bool restore) {
    if (!SetForegroundWindow(hwnd)) return RaiseResult::refused;
    return backends().display.get().bring_to_front(restore) ? RaiseResult::raised
                                                            : RaiseResult::no_desktop;
}

} // namespace

void register_raise_handler() {
    static std::once_flag once;
    std::call_once(once, [] { window_directory().set_raise_handler(raise_for_another_process); });
}

HWND pick_next_active_locked(Window* leaving) {
    auto usable = [&](Window* w) {
        return w && w != leaving && !w->destroying && !w->is_child() && (w->style & WS_VISIBLE) &&
               !(w->ex_style & WS_EX_TOOLWINDOW) && !(w->style & WS_DISABLED) && w->queue->alive &&
               !is_owned_by(w, leaving->hwnd);
    };
    if (Window* o = find_window_locked(leaving->owner); usable(o)) return o->hwnd;
    for (Window* w : wm().top_levels)
        if (usable(w)) return w->hwnd;
    return nullptr;
}

void activate_window(HWND hwnd) {
    WindowManager& m = wm();
    LockedWindow guard(hwnd, LockedWindow::kQuiet);
    Window* w = top_level_of(guard.get());
    if (!w || w->destroying) return;
    HWND next = w->hwnd;
    HWND old = m.active;
    bring_to_front_locked(w);
    // Tool windows (the shell's menu bar and its pop-ups) come to the front but never take
    // the activation, so the navigation bar keeps showing the application's title.
    if (old == next || (w->ex_style & WS_EX_TOOLWINDOW)) return;
    m.active = next;
    guard.unlock();
    if (old)
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(next));
    SendMessageW(next, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    // The keyboard focus leaves a window that is no longer active.
    guard.relock();
    Window* f = find_window_locked(m.focus);
    Window* now = find_window_locked(m.active);
    if (f && top_level_of(f) != now) {
        HWND lost = m.focus;
        m.focus = nullptr;
        guard.unlock();
        SendMessageW(lost, WM_KILLFOCUS, 0, 0);
    }
}

HWND find_local_window(LPCWSTR class_name, LPCWSTR title) {
    ensure_builtin_controls();
    Lock lock(wm().mutex);
    for (Window* w : wm().top_levels) {
        if (w->destroying) continue;
        if (class_name) {
            if (is_atom(class_name)) {
                if (w->cls->atom != static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(class_name)))
                    continue;
            } else if (!ascii_iequal(w->cls->name, class_name)) {
                continue;
            }
        }
        if (title && !ascii_iequal(w->text, title)) continue;
        return w->hwnd;
    }
    return nullptr;
}

} // namespace platform

using namespace platform;

// Returns whether the window was disabled before. A disabled window loses the focus.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    WindowManager& m = wm();
    LockedWindow w(hWnd);
    if (!w) return FALSE;
    bool was_disabled = (w->style & WS_DISABLED) != 0;
    if (was_disabled == !bEnable) return was_disabled;
    if (bEnable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        Window* f = find_window_locked(m.focus);
        if (f && is_descendant(w.get(), f)) m.focus = nullptr;
        Window* c = find_window_locked(m.capture);
        if (c && is_descendant(w.get(), c)) m.capture = nullptr;
    }
    w.unlock();
    SendMessageW(w.hwnd(), WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
    LockedWindow w(hWnd, LockedWindow::kQuiet);
    return w && !(w->style & WS_DISABLED);
}

// Moves the keyboard focus (WM_KILLFOCUS to the old window, WM_SETFOCUS to the new one),
// activating the new window's top-level window first. Returns the previous focus.
HWND SetFocus(HWND hWnd) {
    WindowManager& m = wm();
    LockedWindow w(hWnd, LockedWindow::kQuiet); // null: take the focus away
    if (hWnd && (!w || w->destroying)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND hwnd = w.hwnd();
    if (w) {
        HWND top = top_level_of(w.get())->hwnd;
        if (m.active != top) {
            w.unlock();
            activate_window(top);
            if (!w.relock()) return nullptr;
        }
    }
    HWND old = m.focus;
    if (old == hwnd) return old;
    m.focus = hwnd;
    w.unlock();
    if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

// The focus window (one focus for the whole process, as there is one screen).
HWND GetFocus() {
    Lock lock(wm().mutex);
    return wm().focus;
}

HWND SetActiveWindow(HWND hWnd) {
    HWND old = GetActiveWindow();
    if (!IsWindow(hWnd)) return nullptr;
    activate_window(hWnd);
    return old;
}

// The active top-level window (one for the whole process).
HWND GetActiveWindow() {
    Lock lock(wm().mutex);
    return wm().active;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

// Activates the window on its own thread (asynchronously when that is another thread), or
// asks the process of a window found by FindWindowW in another process to raise it.
BOOL SetForegroundWindow(HWND hWnd) {
    if (window_directory().is_remote(hWnd)) return window_directory().raise(hWnd) ? TRUE : FALSE;
    HWND top;
    {
        LockedWindow w(hWnd);
        if (!w) return FALSE;
        top = top_level_of(w.get())->hwnd;
    }
    return run_on_owner_thread(top, [top] { activate_window(top); }) ? TRUE : FALSE;
}

HWND SetCapture(HWND hWnd) {
    LockedWindow w(hWnd, LockedWindow::kQuiet);
    HWND old = wm().capture;
    wm().capture = w.hwnd();
    return old;
}

BOOL ReleaseCapture() {
    Lock lock(wm().mutex);
    wm().capture = nullptr;
    return TRUE;
}

HWND GetCapture() {
    Lock lock(wm().mutex);
    return wm().capture;
}

SHORT GetKeyState(int nVirtKey) {
    Lock lock(wm().mutex);
    return (nVirtKey >= 0 && nVirtKey < 256 && wm().key_down[nVirtKey]) ? SHORT(0x8000) : SHORT(0);
}

// This process's top-level windows first (front to back), then other processes' (through
// the window directory). Class and title compare without regard to ASCII case.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    if (HWND local = find_local_window(lpClassName, lpWindowName)) return local;
    if (lpClassName && is_atom(lpClassName)) return nullptr; // atoms are per process
    return window_directory().find(lpClassName, lpWindowName);
}
