// Creating and destroying windows, and keeping the cross-process window directory in step
// with the top-level windows that come, show, hide and go.
#include "user/window_directory_backend.h"
#include "user/window_manager.h"

#include <algorithm>

namespace platform {

namespace {

// Builds window records and tears them down while keeping the manager's lists, the class and queue
// counts and the directory in agreement. Creation resolves the geometry, registers a hidden window
// under the manager's mutex, then sends the creation messages unlocked and shows it last.
// Destruction marks the whole subtree as dying under the mutex, sends the farewell messages
// unlocked, then locks again to remove the records. Directory calls happen after unlocking, so the
// removal helpers hand back the published handles instead of withdrawing them themselves.
constexpr std::uintptr_t kHandleStep = 4; // keeps the lowest bit free for the "restore" flag

// Removes one window (its children must be gone already) from every list.
void remove_window_locked(Window* w) {
    // The mutex must be held. The entry in m.windows owns the Window, so it is erased last: w may
    // dangle afterwards.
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
        // Unlinks the message before abandoning it; erase returns the next position, so the scan
        // stays valid.
        it = q.sent.erase(it);
        abandon_sent_locked(s);
    }
    if (m.focus == w->hwnd) m.focus = nullptr;
    if (m.capture == w->hwnd) m.capture = nullptr;
    if (m.active == w->hwnd) m.active = nullptr;
    // These counts undo the increments made in CreateWindowExW.
    --w->cls->windows;
    --q.windows;
    if (!w->is_child()) mark_screen_dirty_locked();
    m.windows.erase(reinterpret_cast<std::uintptr_t>(w->hwnd));
}

// Depth first, so a parent outlives its children. Removing a child also takes it out of
// w->children, which ends the loop.
void remove_subtree_locked(Window* w, std::vector<HWND>& published) {
    while (!w->children.empty())
        remove_subtree_locked(w->children.back(), published);
    if (w->published) published.push_back(w->hwnd);
    remove_window_locked(w);
}

} // namespace

// Removes every window of a queue without sending messages. The caller passes the result to
// withdraw_windows once it has unlocked.
std::vector<HWND> discard_windows_of_locked(Queue& q) {
    std::vector<HWND> published;
    for (;;) {
        Window* victim = nullptr;
        // The search restarts after each removal, because removing a subtree erases map entries
        // and would invalidate the iterator.
        for (auto& [key, w] : wm().windows)
            if (w->queue.get() == &q) {
                victim = w.get();
                break;
            }
        if (!victim) break;
        // Climbs to the highest ancestor on the same queue, so one removal takes the whole branch.
        // It stops below a parent owned by another queue.
        while (victim->is_child() && victim->parent->queue.get() == &q)
            victim = victim->parent;
        remove_subtree_locked(victim, published);
    }
    return published;
}

void update_directory(HWND hwnd) {
    LockedWindow w(hwnd, LockedWindow::kQuiet);
    if (!w || w->is_child()) return;
    // Tool windows (menu bars, pop-ups) are nobody's to find or raise.
    bool wanted = (w->style & WS_VISIBLE) && !w->destroying && w->queue->alive &&
                  !(w->ex_style & WS_EX_TOOLWINDOW);
    bool was = w->published;
    // The flag changes under the lock, and the strings are copied, because the window may change
    // or die once unlocked. A window that is still wanted is published again, which carries a new
    // title across.
    w->published = wanted;
    std::u16string cls = w->cls->name, title = w->text;
    w.unlock();
    if (wanted)
        window_directory().publish(hwnd, cls, title);
    else if (was)
        window_directory().unpublish(hwnd);
}

void withdraw_windows(const std::vector<HWND>& published) {
    for (HWND h : published)
        window_directory().unpublish(h);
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
        // A default X overrides Y too, and a default width overrides the height.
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
    // Clamping comes after the default checks because CW_USEDEFAULT is itself negative and would
    // become 0. For example, X 10, Y 30, width 100 and height 50 give the rectangle 10, 30, 110,
    // 80.
    nWidth = std::max(nWidth, 0);
    nHeight = std::max(nHeight, 0);
    r = RECT{X, Y, X + nWidth, Y + nHeight};
    // Only top-level windows get a surface, at least 1 x 1 even when the window is empty.
    // Allocating before registration means a failure leaves nothing to undo.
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
        // A child given as owner stands for its top-level window.
        owner = top_level_of(o)->hwnd;
    }
    auto w = std::make_shared<Window>();
    w->hwnd = reinterpret_cast<HWND>(m.next_handle);
    m.next_handle += kHandleStep;
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // Stays hidden until ShowWindow at the end, so composition skips it while its creation
    // handlers run.
    w->style = dwStyle & ~WS_VISIBLE;
    w->ex_style = dwExStyle;
    w->parent = parent;
    w->owner = owner;
    w->instance = hInstance;
    w->id = child ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
    if (lpWindowName && !is_atom(lpWindowName)) w->text = lpWindowName;
    w->rect = r;
    // Zeroed, and its size bounds window long offsets: with 8 extra bytes, a 4-byte long fits at
    // offsets 0 to 4.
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
    // Window procedures may call back into the manager, so no message is sent under the lock.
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
    // A zero from WM_NCCREATE skips WM_CREATE. IsWindow catches a handler that destroyed its own
    // window. The error is set after the cleanup, whose handlers could overwrite it.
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
    LockedWindow w(hWnd);
    if (!w) return FALSE;
    if (w->queue != self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Stops a WM_DESTROY handler from starting the same destruction again.
    if (w->destroying) return FALSE;
    HWND hwnd = w.hwnd();
    // Handles are collected first, since destroying owned windows alters top_levels and runs
    // handlers that may destroy others.
    std::vector<HWND> owned;
    if (!w->is_child())
        for (Window* o : m.top_levels)
            if (o->owner == hwnd) owned.push_back(o->hwnd);
    w.unlock();
    for (HWND o : owned)
        DestroyWindow(o);
    // Those handlers may have destroyed this window as well, which counts as success.
    if (!w.relock() || w->destroying) return TRUE;

    std::vector<HWND> tree;
    collect_tree(w.get(), tree);
    // Marked in one locked step: from here CreateWindowExW refuses these windows as parents and
    // update_directory no longer publishes them.
    for (HWND h : tree)
        find_window_locked(h)->destroying = true;
    // Must precede clearing WS_VISIBLE, which this test reads.
    if ((w->style & WS_VISIBLE) && w->is_child()) expose_parent_locked(w.get(), w->rect);
    w->style &= ~WS_VISIBLE;
    mark_screen_dirty_locked();
    Window* f = find_window_locked(m.focus);
    if (f && is_descendant(w.get(), f)) m.focus = nullptr;
    Window* c = find_window_locked(m.capture);
    if (c && is_descendant(w.get(), c)) m.capture = nullptr;
    HWND next_active = nullptr;
    if (m.active == hwnd) {
        next_active = pick_next_active_locked(w.get());
        m.active = nullptr;
    }
    w.unlock();

    update_directory(hwnd);
    // The successor may belong to another thread, so activation runs on its owner's.
    if (next_active)
        run_on_owner_thread(next_active, [next_active] { activate_window(next_active); });
    for (HWND h : tree)
        SendMessageW(h, WM_DESTROY, 0, 0);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        SendMessageW(*it, WM_NCDESTROY, 0, 0);

    std::vector<HWND> published;
    // Looked up again because the handlers ran unlocked and the record may already be gone.
    if (Window* gone = w.relock()) remove_subtree_locked(gone, published);
    w.unlock();
    withdraw_windows(published);
    return TRUE;
}

// Whether the handle names a live window (one being destroyed still counts until it is gone).
BOOL IsWindow(HWND hWnd) {
    return LockedWindow(hWnd, LockedWindow::kQuiet) ? TRUE : FALSE;
}
