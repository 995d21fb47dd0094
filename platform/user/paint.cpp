// Painting: the invalid area of each window, BeginPaint/EndPaint, window DCs.
//
// A window's invalid area is kept as one bounding rectangle, with the erase flag beside it.
// Every DC draws into the surface of the window's top-level window, clipped to the window's
// visible client area (and, for a paint, to the invalid area).
#include "gdi/surface.h"
#include "user/window_manager.h"

#include <algorithm>
#include <unordered_map>

namespace platform {

namespace {

// What a live window DC draws into: the surface, kept alive until the DC is released, and
// where on the screen its drawing can land, so that the screen recomposes only that.
struct DcTarget {
    SurfacePtr surface;
    HWND top = nullptr; // the top-level window whose surface it is; null: never shown
    RECT clip{};        // the DC's clip, in surface coordinates (drawing stays inside it)
};
std::mutex dc_mutex;
std::unordered_map<HDC, DcTarget>& dc_surfaces() {
    static auto* m = new std::unordered_map<HDC, DcTarget>();
    return *m;
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, 0, 0};
    return r;
}

bool empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The private surface GetDC(NULL) draws into: good for measuring text, never shown.
SurfacePtr desktop_surface() {
    static SurfacePtr* s = new SurfacePtr(make_window_surface(240, 320));
    return *s;
}

// A DC on the window's top-level surface; `clip` is in the window's client coordinates.
HDC make_dc_locked(Window* w, const RECT& clip) {
    Window* top = top_level_of(w);
    SurfacePtr surface = top->surface;
    if (!surface) return nullptr;
    POINT origin = surface_origin(w);
    RECT c = intersect(clip, visible_client_rect(w));
    OffsetRect(&c, origin.x, origin.y);
    HDC hdc = create_window_dc(surface.get(), origin, c);
    if (!hdc) return nullptr;
    std::lock_guard<std::mutex> g(dc_mutex);
    dc_surfaces()[hdc] = DcTarget{surface, top->hwnd, c};
    return hdc;
}

// Ends the DC; the part of the screen it could have drawn on is composed again (nothing for
// a paint with nothing invalid, whose clip is empty).
bool release_dc(HDC hdc) {
    DcTarget target;
    {
        std::lock_guard<std::mutex> g(dc_mutex);
        auto it = dc_surfaces().find(hdc);
        if (it == dc_surfaces().end()) return false;
        release_window_dc(hdc);
        target = std::move(it->second);
        dc_surfaces().erase(it);
    }
    Lock lock(wm().mutex);
    Window* top = find_window_locked(target.top);
    if (top && top->surface == target.surface && !empty(target.clip)) {
        RECT on_screen = target.clip;
        OffsetRect(&on_screen, top->rect.left, top->rect.top);
        mark_screen_dirty_locked(on_screen);
    }
    note_activity_locked();
    return true;
}

Window* first_to_paint(Window* w, const Queue& q, Window* filter) {
    if (!(w->style & WS_VISIBLE) || w->destroying) return nullptr;
    if (w->queue.get() == &q && w->has_invalid && (!filter || is_descendant(filter, w))) return w;
    for (Window* c : w->children)
        if (Window* r = first_to_paint(c, q, filter)) return r;
    return nullptr;
}

} // namespace

void invalidate_locked(Window* w, const RECT* rect, bool erase, DeferredWakes& wakes) {
    RECT client{0, 0, w->width(), w->height()};
    RECT r = rect ? intersect(*rect, client) : client;
    if (empty(r)) return;
    if (w->has_invalid) {
        w->invalid =
            RECT{std::min(w->invalid.left, r.left), std::min(w->invalid.top, r.top),
                 std::max(w->invalid.right, r.right), std::max(w->invalid.bottom, r.bottom)};
    } else {
        w->invalid = r;
        w->has_invalid = true;
    }
    w->erase = w->erase || erase;
    // Without WS_CLIPCHILDREN the parent's paint may draw over its children, so they repaint.
    if (!(w->style & WS_CLIPCHILDREN)) {
        for (Window* c : w->children) {
            if (!(c->style & WS_VISIBLE)) continue;
            RECT rc = r;
            OffsetRect(&rc, -c->rect.left, -c->rect.top);
            invalidate_locked(c, &rc, erase, wakes);
        }
    }
    wakes.add_locked(w->queue);
}

void invalidate_locked(Window* w, const RECT* rect, bool erase) {
    DeferredWakes wakes;
    invalidate_locked(w, rect, erase, wakes);
    // Callers hold the lock: no deferring here.
    wakes.wake();
}

HWND next_paint_window_locked(const Queue& q, Window* filter) {
    for (Window* top : wm().top_levels)
        if (Window* w = first_to_paint(top, q, filter)) return w->hwnd;
    return nullptr;
}

bool paint_pending_locked(const Queue& q) {
    return next_paint_window_locked(q) != nullptr;
}

} // namespace platform

using namespace platform;

// Adds to the invalid area from any thread and wakes the owner; NULL window: all windows.
// The owner is woken once the lock is released (declared first, so destroyed last).
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    DeferredWakes wakes;
    Lock lock(wm().mutex);
    if (!hWnd) {
        for (Window* top : wm().top_levels)
            invalidate_locked(top, nullptr, bErase != FALSE, wakes);
        return TRUE;
    }
    Window* w = lookup_locked(hWnd);
    if (!w) return FALSE;
    invalidate_locked(w, lpRect, bErase != FALSE, wakes);
    return TRUE;
}

// Takes the rectangle (NULL: all) out of the invalid area. The area is one rectangle, so a
// hole in its middle leaves it whole: it stays invalid rather than lose a paint.
BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
    LockedWindow w(hWnd);
    if (!w) return FALSE;
    if (!w->has_invalid) return TRUE;
    if (!lpRect) {
        w->has_invalid = false;
        w->erase = false;
        return TRUE;
    }
    RECT& inv = w->invalid;
    const RECT& v = *lpRect;
    bool spans_x = v.left <= inv.left && v.right >= inv.right;
    bool spans_y = v.top <= inv.top && v.bottom >= inv.bottom;
    if (spans_x && spans_y) {
        w->has_invalid = false;
        w->erase = false;
    } else if (spans_x && v.top <= inv.top && v.bottom > inv.top) {
        inv.top = v.bottom;
    } else if (spans_x && v.bottom >= inv.bottom && v.top < inv.bottom) {
        inv.bottom = v.top;
    } else if (spans_y && v.left <= inv.left && v.right > inv.left) {
        inv.left = v.right;
    } else if (spans_y && v.right >= inv.right && v.left < inv.right) {
        inv.right = v.left;
    }
    return TRUE;
}

// The invalid area's bounds (empty when valid); with bErase, a pending erase is done now.
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
    LockedWindow w(hWnd);
    if (!w) return FALSE;
    bool has = w->has_invalid;
    if (lpRect) *lpRect = has ? w->invalid : RECT{0, 0, 0, 0};
    if (has && bErase && w->erase) {
        HDC hdc = make_dc_locked(w.get(), w->invalid);
        w.unlock();
        if (hdc) {
            LRESULT erased =
                SendMessageW(w.hwnd(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
            release_dc(hdc);
            if (erased && w.relock()) w->erase = false;
        }
    }
    return has ? TRUE : FALSE;
}

// Validates the invalid area and returns a DC clipped to it (nothing invalid: an empty clip,
// so the paint draws nothing). WM_ERASEBKGND comes first when an erase was asked; fErase tells
// whether it was left undone.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    if (!lpPaint) return nullptr;
    *lpPaint = PAINTSTRUCT{};
    LockedWindow w(hWnd);
    if (!w) return nullptr;
    HWND hwnd = w.hwnd();
    RECT inv = w->has_invalid ? w->invalid : RECT{0, 0, 0, 0};
    bool erase = w->has_invalid && w->erase;
    w->has_invalid = false;
    w->erase = false;
    HDC hdc = make_dc_locked(w.get(), inv);
    w.unlock();
    if (!hdc) return nullptr;
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = inv;
    if (erase)
        lpPaint->fErase =
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

// Ends the paint; the screen shows the result from the next composition on.
BOOL EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
    if (!lpPaint) return FALSE;
    return release_dc(lpPaint->hdc) ? TRUE : FALSE;
}

// A DC for the window's whole (visible) client area; NULL window: an off-screen 240 x 320
// surface, for measuring text.
HDC GetDC(HWND hWnd) {
    if (!hWnd) {
        SurfacePtr s = desktop_surface();
        if (!s) return nullptr;
        HDC hdc = create_window_dc(s.get(), POINT{0, 0}, RECT{0, 0, 240, 320});
        if (!hdc) return nullptr;
        std::lock_guard<std::mutex> g(dc_mutex);
        dc_surfaces()[hdc] = DcTarget{s, nullptr, RECT{}};
        return hdc;
    }
    LockedWindow w(hWnd);
    if (!w) return nullptr;
    return make_dc_locked(w.get(), RECT{0, 0, w->width(), w->height()});
}

int ReleaseDC(HWND, HDC hDC) {
    return release_dc(hDC) ? 1 : 0;
}

// Paints the window and its children now (WM_PAINT sent directly), those with something
// invalid, parents first.
BOOL UpdateWindow(HWND hWnd) {
    std::vector<HWND> tree;
    {
        LockedWindow w(hWnd);
        if (!w) return FALSE;
        collect_tree(w.get(), tree);
    }
    for (HWND h : tree) {
        bool due;
        {
            LockedWindow w(h, LockedWindow::kQuiet);
            due = w && w->has_invalid && is_visible_chain(w.get());
        }
        if (due) SendMessageW(h, WM_PAINT, 0, 0);
    }
    return TRUE;
}
