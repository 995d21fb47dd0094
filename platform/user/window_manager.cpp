// The window manager's instance, per-thread queues, window lookup and the walks over the
// window tree. Window classes are in window_class.cpp.
#include "user/window_manager.h"

#include "kernel/thread_exit.h"

#include <algorithm>

namespace platform {

// Holds the process-wide window state and the helpers the rest of the window code uses to look up
// windows, walk the tree and reach other threads. A thread joins through current_queue(), which
// records its queue in the manager. Work for another thread is appended to that queue's sent list,
// and when the thread ends, its QueueHolder empties the queue and removes it. Functions ending in
// _locked expect the caller to hold wm().mutex. That mutex is not recursive, so a function that
// takes it must be called without it.
WindowManager& wm() {
    static WindowManager* m = new WindowManager(); // outlives every thread
    return *m;
}

namespace {

// The calling thread's queue, once made; its end comes from the thread's at-exit functions.
thread_local std::shared_ptr<Queue> tls_queue;

// Ends the queue when its thread ends: senders waiting on it are released with 0, its windows
// disappear without messages (their procedures may use what the thread has already freed).
// Run among the thread's at-exit functions, while the thread still counts as running: this
// takes the window manager's lock and wakes clock conditions.
void end_queue(const std::shared_ptr<Queue>& queue) {
    if (tls_queue == queue) tls_queue.reset(); // a later call on this thread makes a new one
    WindowManager& m = wm();
    Lock lock(m.mutex);
    Queue& q = *queue;
    if (!q.windows && q.sent.empty() && q.timers.empty()) { // the common case: a worker
        q.alive = false;
        m.queues.erase(std::remove(m.queues.begin(), m.queues.end(), queue), m.queues.end());
        return;
    }
    q.alive = false;
    for (SentMessage* s : q.sent)
        abandon_sent_locked(s);
    q.sent.clear();
    q.posted.clear();
    q.input.clear();
    q.timers.clear();
    auto published = discard_windows_of_locked(q);
    m.queues.erase(std::remove(m.queues.begin(), m.queues.end(), queue), m.queues.end());
    note_activity_locked();
    lock.unlock();
    withdraw_windows(published);
}

} // namespace

std::shared_ptr<Queue> current_queue() {
    if (tls_queue) return tls_queue;
    auto q = std::make_shared<Queue>();
    q->thread_id = GetCurrentThreadId();
    {
        Lock lock(wm().mutex);
        wm().queues.push_back(q);
    }
    // tls_queue is in use before this registers, so on a thread that runs its at-exit
    // functions as its thread_locals go, they run before tls_queue is destroyed.
    tls_queue = q;
    at_thread_exit([q] { end_queue(q); });
    return q;
}

Window* find_window_locked(HWND hwnd) {
    // The lowest bit is the handheld's "also restore" flag on SetForegroundWindow handles.
    auto key = reinterpret_cast<std::uintptr_t>(hwnd) & ~std::uintptr_t{1};
    // Handles 0 and 1 both become key 0, which means no window; 0x10011 finds the window stored
    // under 0x10010.
    if (!key) return nullptr;
    auto& map = wm().windows;
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.get();
}

Window* lookup_locked(HWND hwnd) {
    Window* w = find_window_locked(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Members are initialised in declaration order, so the lock is held before the lookup runs. hwnd_
// comes from the window found, so a failed lookup leaves it null.
LockedWindow::LockedWindow(HWND hwnd, Report report)
    : lock_(wm().mutex),
      window_(report == kReport ? lookup_locked(hwnd) : find_window_locked(hwnd)),
      hwnd_(window_ ? window_->hwnd : nullptr) {}

void LockedWindow::unlock() {
    window_ = nullptr;
    lock_.unlock();
}

// Looks up quietly even for a kReport guard: a window that went meanwhile gives null without
// setting the last error.
Window* LockedWindow::relock() {
    lock_.lock();
    window_ = find_window_locked(hwnd_);
    return window_;
}

// Nobody waits for a task, so it is deleted here. A message is left allocated, because its sender
// still has to read done and result from it.
void abandon_sent_locked(SentMessage* s) {
    if (s->task) {
        delete s;
        return;
    }
    s->result = 0;
    s->done = true;
    if (s->sender) s->sender->cond.notify_all();
}

// is_child() requires a parent, so a non-null window always yields a non-null result.
Window* top_level_of(Window* w) {
    while (w && w->is_child())
        w = w->parent;
    return w;
}

// Stops at the top-level window without looking at its owner. Null counts as visible.
bool is_visible_chain(const Window* w) {
    for (; w; w = w->is_child() ? w->parent : nullptr)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

bool is_enabled_chain(const Window* w) {
    for (; w; w = w->is_child() ? w->parent : nullptr)
        if (w->style & WS_DISABLED) return false;
    return true;
}

bool is_descendant(const Window* ancestor, const Window* w) {
    for (; w; w = w->is_child() ? w->parent : nullptr)
        if (w == ancestor) return true;
    return false;
}

bool is_owned_by(const Window* w, HWND owner) {
    // Each owner is compared before it is looked up, so a link still matches when the owner itself
    // is gone. The limit of 64 steps ends the walk if owners form a loop.
    for (int guard = 0; w && w->owner && guard < 64; ++guard) {
        if (w->owner == owner) return true;
        w = find_window_locked(w->owner);
    }
    return false;
}

// This is the live list, not a copy: changing it restacks the windows, and the reference needs the
// lock.
std::vector<Window*>& siblings_of(Window* w) {
    return w->is_child() ? w->parent->children : wm().top_levels;
}

void collect_tree(Window* w, std::vector<HWND>& out) {
    out.push_back(w->hwnd);
    for (Window* c : w->children)
        collect_tree(c, out);
}

// The top-level window's own position counts: a child at (10, 20) in a window at (0, 26) gives
// (10, 46), while surface_origin gives (10, 20).
POINT screen_origin(const Window* w) {
    POINT p{0, 0};
    for (; w; w = w->is_child() ? w->parent : nullptr) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

POINT surface_origin(const Window* w) {
    POINT p{0, 0};
    for (; w && w->is_child(); w = w->parent) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

RECT visible_client_rect(const Window* w) {
    RECT r{0, 0, w->width(), w->height()};
    // Walk up, intersecting with each ancestor's client area in w's coordinates.
    LONG dx = 0, dy = 0;
    for (const Window* c = w; c->is_child(); c = c->parent) {
        dx += c->rect.left;
        dy += c->rect.top;
        const Window* p = c->parent;
        // (dx, dy) is w's origin inside p, so p's area starts at -dx, -dy in w's coordinates. A
        // child 100 wide at x = 200 in a parent 240 wide gets pr.right = 40, leaving columns 0 to
        // 39.
        RECT pr{-dx, -dy, p->width() - dx, p->height() - dy};
        r.left = std::max(r.left, pr.left);
        r.top = std::max(r.top, pr.top);
        r.right = std::min(r.right, pr.right);
        r.bottom = std::min(r.bottom, pr.bottom);
    }
    // A child wholly outside would give an inverted rectangle: at x = 250 in that parent, right is
    // -10 and becomes 0, which is empty.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

void wake_queue_locked(Queue& q) {
    // Set under the lock so that a thread not yet blocked still finds the news after missing the
    // notification.
    q.news = true;
    q.cond.notify_all();
}

void DeferredWakes::add_locked(const std::shared_ptr<Queue>& q) {
    q->news = true;
    for (int i = 0; i < count_; ++i)
        if (queues_[i] == q) return;
    if (count_ < kMax)
        queues_[count_++] = q;
    else
        q->cond.notify_all();
}

// The stored references keep each queue and its condition alive even if its thread ends after the
// unlock. The destructor also calls this, so declare the object before the lock guard, to be
// destroyed after it.
void DeferredWakes::wake() {
    for (int i = 0; i < count_; ++i) {
        queues_[i]->cond.notify_all();
        queues_[i].reset();
    }
    count_ = 0;
}

void note_activity_locked() {
    WindowManager& m = wm();
    ++m.activity;
    m.activity_cond.notify_all();
}

LRESULT call_window_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

namespace {
// Enters with the lock held; returns with it released if fn ran here, still held if fn was queued.
void run_on_queue_locked(Lock& lock, const std::shared_ptr<Queue>& self,
                         const std::shared_ptr<Queue>& q, HWND hwnd, std::function<void()> fn) {
    if (q == self) {
        // fn may take the lock itself, as activate_window does.
        lock.unlock();
        fn();
        return;
    }
    // The sent list now owns the task. If the thread ends first, abandon_sent_locked deletes it
    // unrun, so true from the callers means run or queued, not finished.
    auto* s = new SentMessage();
    s->hwnd = hwnd;
    s->task = std::move(fn);
    q->sent.push_back(s);
    wake_queue_locked(*q);
}
} // namespace

bool run_on_owner_thread(HWND hwnd, std::function<void()> fn) {
    // Fetched before locking, since the first call on a thread takes the same mutex.
    auto self = current_queue();
    Lock lock(wm().mutex);
    Window* w = find_window_locked(hwnd);
    if (!w || !w->queue->alive) return false;
    run_on_queue_locked(lock, self, w->queue, w->hwnd, std::move(fn));
    return true;
}

bool run_on_queue(const std::shared_ptr<Queue>& q, std::function<void()> fn) {
    auto self = current_queue();
    Lock lock(wm().mutex);
    if (!q || !q->alive) return false;
    run_on_queue_locked(lock, self, q, nullptr, std::move(fn));
    return true;
}

} // namespace platform
