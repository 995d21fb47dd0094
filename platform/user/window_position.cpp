// Windows: creation and destruction, visibility, geometry, z-order, activation, focus,
// window longs and text.
#include "user/window_directory.h"
#include "user/window_manager.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::uintptr_t kHandleStep = 4; // keeps the lowest bit free for the "restore" flag

bool is_int_name(LPCWSTR s) {
    return reinterpret_cast<std::uintptr_t>(s) < 0x10000;
}

bool equal_nocase(const std::u16string& a, LPCWSTR b) {
    std::size_t n = 0;
    for (; b[n]; ++n) {
        if (n >= a.size()) return false;
        char16_t x = a[n], y = b[n];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return n == a.size();
}

bool owned_by(const Window* w, HWND owner) {
    // Follows the owner chain (owners are top-level windows).
    for (int guard = 0; w && w->owner && guard < 64; ++guard) {
        if (w->owner == owner) return true;
        w = find_window_locked(w->owner);
    }
    return false;
}

// Puts top at the front of the top-level z-order, with the windows it owns in front of it
// and windows marked topmost in front of everything.
void bring_to_front_locked(Window* top) {
    auto& z = wm().top_levels;
    z.erase(std::remove(z.begin(), z.end(), top), z.end());
    std::vector<Window*> owned;
    for (Window* o : z)
        if (owned_by(o, top->hwnd)) owned.push_back(o);
    for (Window* o : owned)
        z.erase(std::remove(z.begin(), z.end(), o), z.end());
    z.insert(z.begin(), top);
    z.insert(z.begin(), owned.begin(), owned.end());
    std::stable_partition(z.begin(), z.end(),
                          [](Window* w) { return (w->ex_style & WS_EX_TOPMOST) != 0; });
    mark_screen_dirty_locked();
}

void send_to_back_locked(Window* top) {
    auto& z = wm().top_levels;
    z.erase(std::remove(z.begin(), z.end(), top), z.end());
    z.push_back(top);
    std::stable_partition(z.begin(), z.end(),
                          [](Window* w) { return (w->ex_style & WS_EX_TOPMOST) != 0; });
    mark_screen_dirty_locked();
}

std::vector<Window*>& siblings_of(Window* w) {
    return w->is_child() ? w->parent->children : wm().top_levels;
}

// Removes one window (its children must be gone already) from every list.
void remove_window_locked(Window* w) {
    WindowManager& m = wm();
    auto& sib = siblings_of(w);
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    Queue& q = *w->queue;
    kill_window_timers_locked(q, w->hwnd);
    auto drop = [&](std::deque<MSG>& d) {
        d.erase(
            std::remove_if(d.begin(), d.end(), [&](const MSG& msg) { return msg.hwnd == w->hwnd; }),
            d.end());
    };
    drop(q.posted);
    drop(q.input);
    for (auto it = q.sent.begin(); it != q.sent.end();) {
        SentMessage* s = *it;
        if (s->hwnd != w->hwnd) {
            ++it;
            continue;
        }
        it = q.sent.erase(it);
        abandon_sent_locked(s);
    }
    if (m.focus == w->hwnd) m.focus = nullptr;
    if (m.capture == w->hwnd) m.capture = nullptr;
    if (m.active == w->hwnd) m.active = nullptr;
    --w->cls->windows;
    --q.windows;
    if (!w->is_child()) mark_screen_dirty_locked();
    m.windows.erase(reinterpret_cast<std::uintptr_t>(w->hwnd));
}

void remove_subtree_locked(Window* w, std::vector<HWND>& published) {
    while (!w->children.empty())
        remove_subtree_locked(w->children.back(), published);
    if (w->published) published.push_back(w->hwnd);
    remove_window_locked(w);
}

void collect_tree(Window* w, std::vector<HWND>& out) {
    out.push_back(w->hwnd);
    for (Window* c : w->children)
        collect_tree(c, out);
}

void register_raise_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        set_raise_handler([](HWND hwnd) -> bool { return SetForegroundWindow(hwnd) != FALSE; });
    });
}

// Invalidates the part of the parent that the child covers (the child is going away or
// moving), so the parent repaints it.
void expose_parent_locked(Window* w, const RECT& rect_in_parent) {
    if (w->is_child() && is_visible_chain(w->parent))
        invalidate_locked(w->parent, &rect_in_parent, true);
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

// Exported for input routing: the deepest visible window under a screen point, skipping
// disabled children (their parent gets the point). Null over nothing.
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

std::vector<HWND> discard_windows_of_locked(Queue& q) {
    std::vector<HWND> published;
    for (;;) {
        Window* victim = nullptr;
        for (auto& [key, w] : wm().windows)
            if (w->queue.get() == &q) {
                victim = w.get();
                break;
            }
        if (!victim) break;
        while (victim->is_child() && victim->parent->queue.get() == &q)
            victim = victim->parent;
        remove_subtree_locked(victim, published);
    }
    return published;
}

HWND pick_next_active_locked(Window* leaving) {
    auto usable = [&](Window* w) {
        return w && w != leaving && !w->destroying && !w->is_child() && (w->style & WS_VISIBLE) &&
               !(w->ex_style & WS_EX_TOOLWINDOW) && !(w->style & WS_DISABLED) && w->queue->alive &&
               !owned_by(w, leaving->hwnd);
    };
    if (Window* o = find_window_locked(leaving->owner); usable(o)) return o->hwnd;
    for (Window* w : wm().top_levels)
        if (usable(w)) return w->hwnd;
    return nullptr;
}

void activate_window(HWND hwnd) {
    WindowManager& m = wm();
    Lock lock(m.mutex);
    Window* w = top_level_of(find_window_locked(hwnd));
    if (!w || w->destroying) return;
    HWND next = w->hwnd;
    HWND old = m.active;
    bring_to_front_locked(w);
    // Tool windows (the shell's menu bar and its pop-ups) come to the front but never take
    // the activation, so the navigation bar keeps showing the application's title.
    if (old == next || (w->ex_style & WS_EX_TOOLWINDOW)) return;
    m.active = next;
    lock.unlock();
    if (old)
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(next));
    SendMessageW(next, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    // The keyboard focus leaves a window that is no longer active.
    lock.lock();
    Window* f = find_window_locked(m.focus);
    Window* now = find_window_locked(m.active);
    if (f && top_level_of(f) != now) {
        HWND lost = m.focus;
        m.focus = nullptr;
        lock.unlock();
        SendMessageW(lost, WM_KILLFOCUS, 0, 0);
    }
}

HWND find_local_window(LPCWSTR class_name, LPCWSTR title) {
    ensure_builtin_controls();
    Lock lock(wm().mutex);
    for (Window* w : wm().top_levels) {
        if (w->destroying) continue;
        if (class_name) {
            if (is_int_name(class_name)) {
                if (w->cls->atom != static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(class_name)))
                    continue;
            } else if (!equal_nocase(w->cls->name, class_name)) {
                continue;
            }
        }
        if (title && !equal_nocase(w->text, title)) continue;
        return w->hwnd;
    }
    return nullptr;
}

void update_directory(HWND hwnd) {
    Lock lock(wm().mutex);
    Window* w = find_window_locked(hwnd);
    if (!w || w->is_child()) return;
    // Tool windows (menu bars, pop-ups) are nobody's to find or raise.
    bool wanted = (w->style & WS_VISIBLE) && !w->destroying && w->queue->alive &&
                  !(w->ex_style & WS_EX_TOOLWINDOW);
    bool was = w->published;
    w->published = wanted;
    std::u16string cls = w->cls->name, title = w->text;
    lock.unlock();
    if (wanted)
        publish_window(hwnd, cls, title);
    else if (was)
        unpublish_window(hwnd);
}

void withdraw_windows(const std::vector<HWND>& published) {
    for (HWND h : published)
        unpublish_window(h);
}

} // namespace platform

using namespace platform;

// Creates the window on the calling thread; see win/user.h.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                     int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
    ensure_builtin_controls();
    register_raise_handler();
    auto self = current_queue();
    auto cls = find_class(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    bool child = (dwStyle & WS_CHILD) != 0;
    RECT r;
    if (child) {
        if (X == CW_USEDEFAULT) X = Y = 0;
        if (nWidth == CW_USEDEFAULT) nWidth = nHeight = 0;
    } else {
        if (X == CW_USEDEFAULT) {
            X = 0;
            Y = kNavBarHeight;
        }
        if (nWidth == CW_USEDEFAULT) {
            nWidth = 240;
            nHeight = 320 - kNavBarHeight;
        }
    }
    nWidth = std::max(nWidth, 0);
    nHeight = std::max(nHeight, 0);
    r = RECT{X, Y, X + nWidth, Y + nHeight};
    SurfacePtr surface;
    if (!child) {
        surface = make_window_surface(std::max(nWidth, 1), std::max(nHeight, 1));
        if (!surface) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }

    WindowManager& m = wm();
    Lock lock(m.mutex);
    Window* parent = nullptr;
    HWND owner = nullptr;
    if (child) {
        parent = find_window_locked(hWndParent);
        if (!parent || parent->destroying) {
            SetLastError(hWndParent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
    } else if (hWndParent) {
        Window* o = lookup_locked(hWndParent);
        if (!o) return nullptr;
        owner = top_level_of(o)->hwnd;
    }
    auto w = std::make_shared<Window>();
    w->hwnd = reinterpret_cast<HWND>(m.next_handle);
    m.next_handle += kHandleStep;
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    w->style = dwStyle & ~WS_VISIBLE;
    w->ex_style = dwExStyle;
    w->parent = parent;
    w->owner = owner;
    w->instance = hInstance;
    w->id = child ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
    if (lpWindowName && !is_int_name(lpWindowName)) w->text = lpWindowName;
    w->rect = r;
    w->extra.assign(static_cast<std::size_t>(cls->wc.cbWndExtra), 0);
    w->queue = self;
    w->surface = surface;
    HWND hwnd = w->hwnd;
    m.windows.emplace(reinterpret_cast<std::uintptr_t>(hwnd), w);
    if (parent)
        parent->children.push_back(w.get());
    else
        bring_to_front_locked(w.get());
    ++cls->windows;
    ++self->windows;
    lock.unlock();

    CREATESTRUCTW cs{lpParam,
                     hInstance,
                     hMenu,
                     hWndParent,
                     nHeight,
                     nWidth,
                     Y,
                     X,
                     static_cast<LONG>(dwStyle),
                     lpWindowName,
                     lpClassName,
                     dwExStyle};
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !IsWindow(hwnd)) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(nWidth, nHeight));
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(X, Y));
    if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Owned windows go first, then WM_DESTROY to the window and its children (parents first),
// WM_NCDESTROY (children first), and the handles die. Only the owner thread may do it.
BOOL DestroyWindow(HWND hWnd) {
    auto self = current_queue();
    WindowManager& m = wm();
    Lock lock(m.mutex);
    Window* w = lookup_locked(hWnd);
    if (!w) return FALSE;
    if (w->queue != self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (w->destroying) return FALSE;
    HWND hwnd = w->hwnd;
    std::vector<HWND> owned;
    if (!w->is_child())
        for (Window* o : m.top_levels)
            if (o->owner == hwnd) owned.push_back(o->hwnd);
    lock.unlock();
    for (HWND o : owned)
        DestroyWindow(o);
    lock.lock();
    w = find_window_locked(hwnd);
    if (!w || w->destroying) return TRUE;

    std::vector<HWND> tree;
    collect_tree(w, tree);
    for (HWND h : tree)
        find_window_locked(h)->destroying = true;
    if ((w->style & WS_VISIBLE) && w->is_child()) expose_parent_locked(w, w->rect);
    w->style &= ~WS_VISIBLE;
    mark_screen_dirty_locked();
    Window* f = find_window_locked(m.focus);
    if (f && is_descendant(w, f)) m.focus = nullptr;
    Window* c = find_window_locked(m.capture);
    if (c && is_descendant(w, c)) m.capture = nullptr;
    HWND next_active = nullptr;
    if (m.active == hwnd) {
        next_active = pick_next_active_locked(w);
        m.active = nullptr;
    }
    lock.unlock();

    update_directory(hwnd);
    if (next_active)
        run_on_owner_thread(next_active, [next_active] { activate_window(next_active); });
    for (HWND h : tree)
        SendMessageW(h, WM_DESTROY, 0, 0);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        SendMessageW(*it, WM_NCDESTROY, 0, 0);

    std::vector<HWND> published;
    lock.lock();
    if (Window* gone = find_window_locked(hwnd)) remove_subtree_locked(gone, published);
    lock.unlock();
    withdraw_windows(published);
    return TRUE;
}

// Whether the handle names a live window (one being destroyed still counts until it is gone).
BOOL IsWindow(HWND hWnd) {
    Lock lock(wm().mutex);
    return find_window_locked(hWnd) != nullptr;
}

// Whether the window and all its ancestors are visible.
BOOL IsWindowVisible(HWND hWnd) {
    Lock lock(wm().mutex);
    Window* w = find_window_locked(hWnd);
    return w && is_visible_chain(w);
}

// Whether hWnd is a child or deeper descendant of hWndParent.
BOOL IsChild(HWND hWndParent, HWND hWnd) {
    Lock lock(wm().mutex);
    Window* p = find_window_locked(hWndParent);
    Window* w = find_window_locked(hWnd);
    return p && w && w != p && is_descendant(p, w);
}

// The parent of a child; the owner of a pop-up; null otherwise.
HWND GetParent(HWND hWnd) {
    Lock lock(wm().mutex);
    Window* w = lookup_locked(hWnd);
    if (!w) return nullptr;
    if (w->is_child()) return w->parent->hwnd;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// Siblings in z-order (children: creation order), first child, owner.
HWND GetWindow(HWND hWnd, UINT uCmd) {
    Lock lock(wm().mutex);
    Window* w = lookup_locked(hWnd);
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

// The owner thread's id; the process id is this process's.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    Lock lock(wm().mutex);
    Window* w = find_window_locked(hWnd);
    if (!w) return 0;
    if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(getpid());
    return w->queue->thread_id;
}

// Shows (and, for a top-level window, activates unless asked not to) or hides the window.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    WindowManager& m = wm();
    Lock lock(m.mutex);
    Window* w = lookup_locked(hWnd);
    if (!w) return FALSE;
    HWND hwnd = w->hwnd;
    bool was = (w->style & WS_VISIBLE) != 0;
    bool hide = nCmdShow == SW_HIDE || nCmdShow == SW_MINIMIZE;
    bool top = !w->is_child();
    bool activate = top && !hide && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE;
    if (hide == !was) {
        lock.unlock();
        if (activate) activate_window(hwnd);
        return was;
    }
    lock.unlock();
    SendMessageW(hwnd, WM_SHOWWINDOW, !hide, 0);
    lock.lock();
    w = find_window_locked(hwnd);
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
    lock.unlock();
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
    Lock lock(m.mutex);
    Window* w = lookup_locked(hWnd);
    if (!w) return FALSE;
    HWND hwnd = w->hwnd;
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
    lock.unlock();
    if (uFlags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (uFlags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (moved || sized) SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (top && !(uFlags & SWP_NOACTIVATE) && IsWindowVisible(hwnd)) activate_window(hwnd);
    return TRUE;
}

BOOL BringWindowToTop(HWND hWnd) {
    return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    Lock lock(wm().mutex);
    Window* w = find_window_locked(hWnd);
    if (!w || !lpRect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT o = screen_origin(w);
    *lpRect = RECT{o.x, o.y, o.x + w->width(), o.y + w->height()};
    return TRUE;
}

// (0, 0, width, height): windows here have no frame, the client area is the whole window.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    Lock lock(wm().mutex);
    Window* w = find_window_locked(hWnd);
    if (!w || !lpRect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpRect = RECT{0, 0, w->width(), w->height()};
    return TRUE;
}

namespace {
// Moves the point by the window's screen origin, times sign.
BOOL shift_point(HWND hWnd, LPPOINT p, int sign) {
    Lock lock(wm().mutex);
    Window* w = lookup_locked(hWnd);
    if (!w || !p) return FALSE;
    POINT o = screen_origin(w);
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
    Lock lock(wm().mutex);
    Window* p = find_window_locked(hWndParent);
    if (!p || Point.x < 0 || Point.y < 0 || Point.x >= p->width() || Point.y >= p->height())
        return nullptr;
    Window* c = child_from_point_locked(p, Point, false, false);
    return c ? c->hwnd : p->hwnd;
}

// Returns whether the window was disabled before. A disabled window loses the focus.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    WindowManager& m = wm();
    Lock lock(m.mutex);
    Window* w = lookup_locked(hWnd);
    if (!w) return FALSE;
    HWND hwnd = w->hwnd;
    bool was_disabled = (w->style & WS_DISABLED) != 0;
    if (was_disabled == !bEnable) return was_disabled;
    if (bEnable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        Window* f = find_window_locked(m.focus);
        if (f && is_descendant(w, f)) m.focus = nullptr;
        Window* c = find_window_locked(m.capture);
        if (c && is_descendant(w, c)) m.capture = nullptr;
    }
    lock.unlock();
    SendMessageW(hwnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
    Lock lock(wm().mutex);
    Window* w = find_window_locked(hWnd);
    return w && !(w->style & WS_DISABLED);
}

// Moves the keyboard focus (WM_KILLFOCUS to the old window, WM_SETFOCUS to the new one),
// activating the new window's top-level window first. Returns the previous focus.
HWND SetFocus(HWND hWnd) {
    WindowManager& m = wm();
    Lock lock(m.mutex);
    HWND hwnd = nullptr;
    if (hWnd) {
        Window* w = find_window_locked(hWnd);
        if (!w || w->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        hwnd = w->hwnd;
        HWND top = top_level_of(w)->hwnd;
        if (m.active != top) {
            lock.unlock();
            activate_window(top);
            lock.lock();
            if (!find_window_locked(hwnd)) return nullptr;
        }
    }
    HWND old = m.focus;
    if (old == hwnd) return old;
    m.focus = hwnd;
    lock.unlock();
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
    if (is_remote_window(hWnd)) return raise_remote_window(hWnd) ? TRUE : FALSE;
    HWND top;
    {
        Lock lock(wm().mutex);
        Window* w = top_level_of(find_window_locked(hWnd));
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        top = w->hwnd;
    }
    return run_on_owner_thread(top, [top] { activate_window(top); }) ? TRUE : FALSE;
}

HWND SetCapture(HWND hWnd) {
    Lock lock(wm().mutex);
    HWND old = wm().capture;
    Window* w = find_window_locked(hWnd);
    wm().capture = w ? w->hwnd : nullptr;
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

SHORT GetAsyncKeyState(int vKey) {
    return GetKeyState(vKey);
}

// This process's top-level windows first (front to back), then other processes' (through
// the window directory). Class and title compare without regard to ASCII case.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    if (HWND local = find_local_window(lpClassName, lpWindowName)) return local;
    if (lpClassName && is_int_name(lpClassName)) return nullptr; // atoms are per process
    return find_remote_window(lpClassName, lpWindowName);
}

namespace {

bool window_long_slot(Window* w, int index, std::size_t size, BYTE** slot) {
    if (index < 0 || static_cast<std::size_t>(index) + size > w->extra.size()) return false;
    *slot = w->extra.data() + index;
    return true;
}

// Reads or writes a window long; value and result pointer-sized. `set` false: read only.
bool window_long(HWND hWnd, int index, std::size_t size, bool set, LONG_PTR value,
                 LONG_PTR* previous) {
    Lock lock(wm().mutex);
    Window* w = lookup_locked(hWnd);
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
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : u""))
               ? TRUE
               : FALSE;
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
