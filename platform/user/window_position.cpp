// Where windows are: showing and hiding, moving and sizing, the z-order, and the mapping
// between screen and client coordinates (points, rectangles, the window under a point).
#include "user/window_manager.h"

#include <algorithm>

namespace platform {

namespace {

void send_to_back_locked(Window* top) {
    auto& z = wm().top_levels;
    z.erase(std::remove(z.begin(), z.end(), top), z.end());
    z.push_back(top);
    std::stable_partition(z.begin(), z.end(),
                          [](Window* w) { return (w->ex_style & WS_EX_TOPMOST) != 0; });
    mark_screen_dirty_locked();
}

Window* child_from_point_locked(Window* parent, POINT client, bool skip_hidden,
                                bool skip_disabled) {
    for (Window* c : parent->children) {
        if (skip_hidden && !(c->style & WS_VISIBLE)) continue;
        if (client.x >= c->rect.left && client.x < c->rect.right && client.y >= c->rect.top &&
            client.y < c->rect.bottom) {
            if (skip_disabled && (c->style & WS_DISABLED)) return nullptr;
            return c;
        }
    }
    return nullptr;
}

} // namespace

// Puts top at the front of the top-level z-order, with the windows it owns in front of it
// and windows marked topmost in front of everything.
void bring_to_front_locked(Window* top) {
    auto& z = wm().top_levels;
    z.erase(std::remove(z.begin(), z.end(), top), z.end());
    std::vector<Window*> owned;
    for (Window* o : z)
        if (is_owned_by(o, top->hwnd)) owned.push_back(o);
    for (Window* o : owned)
        z.erase(std::remove(z.begin(), z.end(), o), z.end());
    z.insert(z.begin(), top);
    z.insert(z.begin(), owned.begin(), owned.end());
    std::stable_partition(z.begin(), z.end(),
                          [](Window* w) { return (w->ex_style & WS_EX_TOPMOST) != 0; });
    mark_screen_dirty_locked();
}

// Invalidates the part of the parent that the child covers (the child is going away or
// moving), so the parent repaints it.
void expose_parent_locked(Window* w, const RECT& rect_in_parent) {
    if (w->is_child() && is_visible_chain(w->parent))
        invalidate_locked(w->parent, &rect_in_parent, true);
}

// Input routing and WindowFromPoint: the deepest visible window under a screen point,
// skipping disabled children (their parent gets the point). Null over nothing.
Window* hit_test_locked(POINT screen) {
    for (Window* top : wm().top_levels) {
        if (!(top->style & WS_VISIBLE) || top->destroying) continue;
        if (screen.x < top->rect.left || screen.x >= top->rect.right || screen.y < top->rect.top ||
            screen.y >= top->rect.bottom)
            continue;
        Window* w = top;
        POINT p{screen.x - top->rect.left, screen.y - top->rect.top};
        while (Window* c = child_from_point_locked(w, p, true, true)) {
            p.x -= c->rect.left;
            p.y -= c->rect.top;
            w = c;
        }
        return w;
    }
    return nullptr;
}

} // namespace platform

using namespace platform;

// Whether the window and all its ancestors are visible.
BOOL IsWindowVisible(HWND hWnd) {
    LockedWindow w(hWnd, LockedWindow::kQuiet);
    return w && is_visible_chain(w.get());
}

// Siblings in z-order (children: creation order), first child, owner.
HWND GetWindow(HWND hWnd, UINT uCmd) {
    LockedWindow guard(hWnd);
    Window* w = guard.get();
    if (!w) return nullptr;
    if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->hwnd;
    if (uCmd == GW_OWNER) return w->is_child() ? nullptr : w->owner;
    auto& sib = siblings_of(w);
    auto it = std::find(sib.begin(), sib.end(), w);
    switch (uCmd) {
    case GW_HWNDFIRST:
        return sib.front()->hwnd;
    case GW_HWNDLAST:
        return sib.back()->hwnd;
    case GW_HWNDNEXT:
        return (it + 1 == sib.end()) ? nullptr : (*(it + 1))->hwnd;
    case GW_HWNDPREV:
        return it == sib.begin() ? nullptr : (*(it - 1))->hwnd;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Shows (and, for a top-level window, activates unless asked not to) or hides the window.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    WindowManager& m = wm();
    LockedWindow guard(hWnd);
    Window* w = guard.get();
    if (!w) return FALSE;
    HWND hwnd = guard.hwnd();
    bool was = (w->style & WS_VISIBLE) != 0;
    bool hide = nCmdShow == SW_HIDE || nCmdShow == SW_MINIMIZE;
    bool top = !w->is_child();
    bool activate = top && !hide && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE;
    if (hide == !was) {
        guard.unlock();
        if (activate) activate_window(hwnd);
        return was;
    }
    guard.unlock();
    SendMessageW(hwnd, WM_SHOWWINDOW, !hide, 0);
    w = guard.relock();
    if (!w) return was;
    HWND next_active = nullptr;
    if (hide) {
        w->style &= ~WS_VISIBLE;
        if (w->is_child()) expose_parent_locked(w, w->rect);
        Window* f = find_window_locked(m.focus);
        if (f && is_descendant(w, f)) m.focus = nullptr;
        if (m.active == hwnd) {
            next_active = pick_next_active_locked(w);
            m.active = nullptr;
        }
    } else {
        w->style |= WS_VISIBLE;
        invalidate_locked(w, nullptr, true);
    }
    mark_screen_dirty_locked();
    guard.unlock();
    if (top) update_directory(hwnd);
    if (activate) activate_window(hwnd);
    if (next_active) activate_window(next_active);
    return was;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

// Moves, sizes and restacks; WM_WINDOWPOSCHANGED follows (DefWindowProcW turns it into
// WM_SIZE and WM_MOVE). Without SWP_NOREDRAW a moved or resized window is repainted whole.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    WindowManager& m = wm();
    LockedWindow guard(hWnd);
    Window* w = guard.get();
    if (!w) return FALSE;
    HWND hwnd = guard.hwnd();
    RECT old = w->rect;
    RECT r = old;
    if (!(uFlags & SWP_NOMOVE)) {
        r.right = X + (r.right - r.left);
        r.bottom = Y + (r.bottom - r.top);
        r.left = X;
        r.top = Y;
    }
    if (!(uFlags & SWP_NOSIZE)) {
        r.right = r.left + std::max(cx, 0);
        r.bottom = r.top + std::max(cy, 0);
    }
    bool moved = r.left != old.left || r.top != old.top;
    bool sized = (r.right - r.left) != (old.right - old.left) ||
                 (r.bottom - r.top) != (old.bottom - old.top);
    w->rect = r;
    if (sized && !w->is_child()) resize_window_surface(w);
    if (w->has_invalid) { // what lies outside the new client area is no longer invalid
        RECT client{0, 0, w->width(), w->height()};
        RECT clipped;
        if (IntersectRect(&clipped, &w->invalid, &client))
            w->invalid = clipped;
        else
            w->has_invalid = false;
    }
    if ((moved || sized) && !(uFlags & SWP_NOREDRAW) && is_visible_chain(w)) {
        if (w->is_child()) {
            expose_parent_locked(w, old);
            invalidate_locked(w, nullptr, true);
        } else if (sized) {
            invalidate_locked(w, nullptr, true);
        }
    }
    if (!(uFlags & SWP_NOZORDER)) {
        if (w->is_child()) {
            auto& sib = w->parent->children;
            sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
            if (hWndInsertAfter == HWND_BOTTOM) {
                sib.push_back(w);
            } else if (Window* after = find_window_locked(hWndInsertAfter);
                       after && after->parent == w->parent && hWndInsertAfter != HWND_TOP) {
                sib.insert(std::find(sib.begin(), sib.end(), after) + 1, w);
            } else {
                sib.insert(sib.begin(), w);
            }
            if (is_visible_chain(w)) invalidate_locked(w, nullptr, true);
        } else {
            if (hWndInsertAfter == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
            if (hWndInsertAfter == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
            if (hWndInsertAfter == HWND_BOTTOM) {
                send_to_back_locked(w);
            } else if (Window* after = find_window_locked(hWndInsertAfter);
                       after && !after->is_child() && hWndInsertAfter != HWND_TOP) {
                auto& z = m.top_levels;
                z.erase(std::remove(z.begin(), z.end(), w), z.end());
                z.insert(std::find(z.begin(), z.end(), after) + 1, w);
                mark_screen_dirty_locked();
            } else {
                bring_to_front_locked(w);
            }
        }
    }
    if (!w->is_child()) mark_screen_dirty_locked();
    bool top = !w->is_child();
    WINDOWPOS pos{hwnd,
                  hWndInsertAfter,
                  static_cast<int>(r.left),
                  static_cast<int>(r.top),
                  static_cast<int>(r.right - r.left),
                  static_cast<int>(r.bottom - r.top),
                  uFlags | (moved ? 0u : SWP_NOMOVE) | (sized ? 0u : SWP_NOSIZE)};
    guard.unlock();
    if (uFlags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (uFlags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (moved || sized) SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (top && !(uFlags & SWP_NOACTIVATE) && IsWindowVisible(hwnd)) activate_window(hwnd);
    return TRUE;
}

// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    LockedWindow w(hWnd, LockedWindow::kQuiet);
    if (!w || !lpRect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT o = screen_origin(w.get());
    *lpRect = RECT{o.x, o.y, o.x + w->width(), o.y + w->height()};
    return TRUE;
}

// (0, 0, width, height): windows here have no frame, the client area is the whole window.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (!GetWindowRect(hWnd, lpRect)) return FALSE;
    OffsetRect(lpRect, -lpRect->left, -lpRect->top);
    return TRUE;
}

namespace {
// Moves the point by the window's screen origin, times sign.
BOOL shift_point(HWND hWnd, LPPOINT p, int sign) {
    LockedWindow w(hWnd);
    if (!w || !p) return FALSE;
    POINT o = screen_origin(w.get());
    p->x += sign * o.x;
    p->y += sign * o.y;
    return TRUE;
}
} // namespace

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    return shift_point(hWnd, lpPoint, 1);
}
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    return shift_point(hWnd, lpPoint, -1);
}

// Converts points between two windows' client coordinates (null: the screen).
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
    Lock lock(wm().mutex);
    POINT from{0, 0}, to{0, 0};
    if (hWndFrom) {
        Window* w = find_window_locked(hWndFrom);
        if (!w) return 0;
        from = screen_origin(w);
    }
    if (hWndTo) {
        Window* w = find_window_locked(hWndTo);
        if (!w) return 0;
        to = screen_origin(w);
    }
    LONG dx = from.x - to.x, dy = from.y - to.y;
    for (UINT i = 0; lpPoints && i < cPoints; ++i) {
        lpPoints[i].x += dx;
        lpPoints[i].y += dy;
    }
    return MAKELONG(static_cast<SHORT>(dx), static_cast<SHORT>(dy));
}

HWND WindowFromPoint(POINT Point) {
    Lock lock(wm().mutex);
    Window* w = hit_test_locked(Point);
    return w ? w->hwnd : nullptr;
}

// The child under a point of the parent's client area (hidden and disabled ones included),
// the parent itself when no child is there, null outside the parent.
HWND ChildWindowFromPoint(HWND hWndParent, POINT Point) {
    LockedWindow p(hWndParent, LockedWindow::kQuiet);
    if (!p || Point.x < 0 || Point.y < 0 || Point.x >= p->width() || Point.y >= p->height())
        return nullptr;
    Window* c = child_from_point_locked(p.get(), Point, false, false);
    return c ? c->hwnd : p->hwnd;
}
