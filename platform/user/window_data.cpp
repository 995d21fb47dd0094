// What a window holds and tells: its longs (GWL_* fields and the class's extra bytes), its
// text, its parent, owner and thread; and the system metrics of the screen.
#include "user/controls.h"
#include "user/window_manager.h"

#include <cstring>
#include <unistd.h>

using namespace platform;

namespace {

bool window_long_slot(Window* w, int index, std::size_t size, BYTE** slot) {
    if (index < 0 || static_cast<std::size_t>(index) + size > w->extra.size()) return false;
    *slot = w->extra.data() + index;
    return true;
}

// Reads or writes a window long; value and result pointer-sized. `set` false: read only.
bool window_long(HWND hWnd, int index, std::size_t size, bool set, LONG_PTR value,
                 LONG_PTR* previous) {
    LockedWindow guard(hWnd);
    Window* w = guard.get();
    if (!w) return false;
    switch (index) {
    case GWL_STYLE: {
        *previous = static_cast<LONG>(w->style);
        if (set) {
            DWORD keep = w->style & WS_CHILD; // a window never changes between child and top-level
            w->style = (static_cast<DWORD>(value) & ~WS_CHILD) | keep;
            mark_screen_dirty_locked();
        }
        return true;
    }
    case GWL_EXSTYLE:
        *previous = static_cast<LONG>(w->ex_style);
        if (set) w->ex_style = static_cast<DWORD>(value);
        return true;
    case GWL_ID:
        *previous = w->id;
        if (set) w->id = value;
        return true;
    case GWL_USERDATA:
        *previous = w->user_data;
        if (set) w->user_data = value;
        return true;
    case GWL_WNDPROC:
        *previous = reinterpret_cast<LONG_PTR>(w->proc);
        if (set) w->proc = reinterpret_cast<WNDPROC>(value);
        return true;
    case GWL_HINSTANCE:
        *previous = reinterpret_cast<LONG_PTR>(w->instance);
        if (set) w->instance = reinterpret_cast<HINSTANCE>(value);
        return true;
    case GWL_HWNDPARENT:
        *previous = reinterpret_cast<LONG_PTR>(w->is_child() ? w->parent->hwnd : w->owner);
        if (set && !w->is_child()) w->owner = reinterpret_cast<HWND>(value);
        return true;
    default:
        break;
    }
    BYTE* slot;
    if (!window_long_slot(w, index, size, &slot)) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    if (size == sizeof(LONG)) {
        LONG old;
        std::memcpy(&old, slot, sizeof old);
        *previous = old;
        LONG v = static_cast<LONG>(value);
        if (set) std::memcpy(slot, &v, sizeof v);
    } else {
        LONG_PTR old;
        std::memcpy(&old, slot, sizeof old);
        *previous = old;
        if (set) std::memcpy(slot, &value, sizeof value);
    }
    return true;
}

} // namespace

// Whether hWnd is a child or deeper descendant of hWndParent.
BOOL IsChild(HWND hWndParent, HWND hWnd) {
    Lock lock(wm().mutex);
    Window* p = find_window_locked(hWndParent);
    Window* w = find_window_locked(hWnd);
    return p && w && w != p && is_descendant(p, w);
}

// The parent of a child; the owner of a pop-up; null otherwise.
HWND GetParent(HWND hWnd) {
    LockedWindow w(hWnd);
    if (!w) return nullptr;
    if (w->is_child()) return w->parent->hwnd;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// The owner thread's id; the process id is this process's.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    LockedWindow w(hWnd, LockedWindow::kQuiet);
    if (!w) return 0;
    if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(getpid());
    return w->queue->thread_id;
}

// Window data: GWL_* fields, or 4 bytes at a byte offset of the window's extra bytes.
LONG GetWindowLongW(HWND hWnd, int nIndex) {
    LONG_PTR v = 0;
    return window_long(hWnd, nIndex, sizeof(LONG), false, 0, &v) ? static_cast<LONG>(v) : 0;
}

LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    LONG_PTR v = 0;
    SetLastError(0);
    return window_long(hWnd, nIndex, sizeof(LONG), true, dwNewLong, &v) ? static_cast<LONG>(v) : 0;
}

// As GetWindowLongW, pointer-sized (8 bytes of the extra bytes at that offset).
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
    LONG_PTR v = 0;
    return window_long(hWnd, nIndex, sizeof(LONG_PTR), false, 0, &v) ? v : 0;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    LONG_PTR v = 0;
    SetLastError(0);
    return window_long(hWnd, nIndex, sizeof(LONG_PTR), true, dwNewLong, &v) ? v : 0;
}

// WM_SETTEXT to the window (from another thread: waits until its thread has handled it).
// A built-in static or button that already shows the text gets no message: its WM_SETTEXT
// would keep the same text and draw nothing, so the caller need not wait for its thread.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    LPCWSTR text = lpString ? lpString : u"";
    {
        LockedWindow w(hWnd);
        if (!w) return FALSE;
        if (controls::sets_text_alone(w->proc) && w->text == text) return TRUE;
    }
    return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// WM_GETTEXT to the window; the result is terminated and at most nMaxCount - 1 long.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0) return 0;
    lpString[0] = 0;
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                         reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// The screen is 240 x 320.
int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXSCREEN:
        return 240;
    case SM_CYSCREEN:
        return 320;
    default:
        return 0;
    }
}

BOOL MessageBeep(UINT) {
    return TRUE;
}
