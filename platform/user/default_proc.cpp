// The default window procedure: what a window does with a message its own procedure leaves.
#include "user/window_manager.h"

#include <algorithm>

using namespace platform;

namespace {

// Carries out the fallback behaviour on the window's own record, which holds the text and leads to
// the class brush. The helpers lock the window for a short scope and copy out what they need;
// directory updates, background filling and focus changes follow once that scope has ended. A
// handle that no longer yields a window gives a zero result.
LRESULT set_text(HWND hWnd, LPCWSTR text) {
    bool top;
    bool dirty;
    {
        LockedWindow w(hWnd, LockedWindow::kQuiet);
        if (!w) return FALSE;
        w->text = text ? text : u"";
        // Kept in a local because the window record is out of reach once the scope closes.
        top = !w->is_child();
        dirty = top && w->hwnd == wm().active; // the navigation bar shows this title
        if (dirty) mark_screen_dirty_locked();
    }
    if (top) update_directory(hWnd);
    return TRUE;
}

LRESULT get_text(HWND hWnd, WPARAM size, LPWSTR out) {
    LockedWindow w(hWnd, LockedWindow::kQuiet);
    if (!w || !out || size == 0) return 0;
    // One unit is reserved for the terminator: with size 4, "Hello" is cut to "Hel" and 3 is
    // returned. Size 0 has to be refused earlier, since size - 1 would wrap around.
    std::size_t n = std::min<std::size_t>(w->text.size(), size - 1);
    std::copy_n(w->text.data(), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

LRESULT erase_background(HWND hWnd, HDC hdc) {
    HBRUSH brush;
    RECT client;
    {
        LockedWindow w(hWnd, LockedWindow::kQuiet);
        if (!w) return 0;
        brush = w->cls->wc.hbrBackground;
        client = RECT{0, 0, w->width(), w->height()};
    }
    // Zero tells the sender that nothing was erased.
    if (!brush) return 0;
    FillRect(hdc, &client, brush);
    return 1;
}

} // namespace

// WM_CLOSE destroys the window; the text messages keep the window's text; WM_ERASEBKGND fills
// with the class brush; WM_PAINT validates; WM_ACTIVATE gives the focus to the window;
// WM_WINDOWPOSCHANGED becomes WM_SIZE and WM_MOVE. Everything else gives 0.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_NCCREATE:
        // FALSE here would make the window's creation fail.
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SETTEXT:
        return set_text(hWnd, reinterpret_cast<LPCWSTR>(lParam));
    case WM_GETTEXT:
        return get_text(hWnd, wParam, reinterpret_cast<LPWSTR>(lParam));
    case WM_GETTEXTLENGTH: {
        LockedWindow w(hWnd, LockedWindow::kQuiet);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_ERASEBKGND:
        return erase_background(hWnd, reinterpret_cast<HDC>(wParam));
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The pair validates the update region; without it WM_PAINT would keep coming back.
        if (BeginPaint(hWnd, &ps)) EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ACTIVATE: {
        if (LOWORD(wParam) == WA_INACTIVE) return 0;
        bool has_focus;
        {
            LockedWindow w(hWnd, LockedWindow::kQuiet);
            Window* f = find_window_locked(wm().focus);
            // Focus already held inside this window stays where it is; a missing focus window
            // counts as not having it.
            has_focus = w && f && is_descendant(w.get(), f);
        }
        if (!has_focus) SetFocus(hWnd);
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos) return 0;
        if (!(pos->flags & SWP_NOSIZE))
            SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(pos->cx, pos->cy));
        // The coordinates are packed into 16 bits each, so x = -5 travels as 0xFFFB and the
        // receiver must sign-extend it.
        if (!(pos->flags & SWP_NOMOVE)) SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR: {
        HDC hdc = reinterpret_cast<HDC>(wParam);
        SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
        // A system brush, which the receiver must not delete.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    default:
        return 0;
    }
}

// Lets a subclassing procedure pass a message on to the procedure it replaced.
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return call_window_proc(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}
