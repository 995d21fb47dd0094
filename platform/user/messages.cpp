// Messages: sending across threads, posting, the message waits, dispatch, and timers.
//
// What a thread's message wait returns, in this order: sent messages are handled first (they
// never come out of the queue), then posted messages, WM_QUIT, input, WM_PAINT for a window
// with something invalid (parents before children), WM_TIMER for a timer that is due.
#include "user/window_manager.h"
#include "kernel/log.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

struct InSend {
    SentMessage* message;
    bool replied;
};
thread_local std::vector<InSend> tls_in_send;

// Gives the sender its result; `wakes` wakes it once the lock is released (the sender's
// SentMessage may be gone by then, its queue is not).
void complete_locked(SentMessage* s, LRESULT r, DeferredWakes& wakes) {
    s->result = r;
    s->done = true;
    if (s->sender) wakes.add_locked(s->sender);
}

// Handles one message sent to this thread, if there is one. Lock held on entry and exit.
bool serve_one_sent(Lock& lock, Queue& q) {
    if (q.sent.empty()) return false;
    SentMessage* s = q.sent.front();
    q.sent.pop_front();
    if (s->task) {
        auto task = std::move(s->task);
        delete s;
        lock.unlock();
        task();
        lock.lock();
        note_activity_locked();
        return true;
    }
    Window* w = find_window_locked(s->hwnd);
    if (!w || w->queue.get() != &q) {
        DeferredWakes wakes;
        complete_locked(s, 0, wakes);
        lock.unlock();
        wakes.wake();
        lock.lock();
        return true;
    }
    WNDPROC proc = w->proc;
    HWND hwnd = w->hwnd;
    lock.unlock();
    tls_in_send.push_back({s, false});
    LRESULT r = call_window_proc(proc, hwnd, s->msg, s->wparam, s->lparam);
    bool replied = tls_in_send.back().replied;
    tls_in_send.pop_back();
    lock.lock();
    note_activity_locked();
    if (!replied) {
        // The sender is woken after the unlock: woken under it, it would only wait again.
        DeferredWakes wakes;
        complete_locked(s, r, wakes);
        lock.unlock();
        wakes.wake();
        lock.lock();
    }
    return true;
}

bool in_range(UINT msg, UINT lo, UINT hi) {
    return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi);
}

bool for_filter(HWND msg_hwnd, Window* filter) {
    if (!filter) return true;
    Window* w = find_window_locked(msg_hwnd);
    return w && is_descendant(filter, w);
}

Timer* due_timer_locked(Queue& q, Window* filter, clock_us now) {
    Timer* best = nullptr;
    for (Timer& t : q.timers) {
        if (t.due_us > now) continue;
        if (filter && !for_filter(t.hwnd, filter)) continue;
        if (!best || t.due_us < best->due_us || (t.due_us == best->due_us && t.seq < best->seq))
            best = &t;
    }
    return best;
}

clock_us next_timer_deadline_locked(const Queue& q, Window* filter) {
    clock_us next = kForever;
    for (const Timer& t : q.timers)
        if (!filter || for_filter(t.hwnd, filter)) next = std::min(next, t.due_us);
    return next;
}

bool take_from(std::deque<MSG>& d, MSG* out, Window* filter, UINT lo, UINT hi, bool remove) {
    for (auto it = d.begin(); it != d.end(); ++it) {
        if (!in_range(it->message, lo, hi) || !for_filter(it->hwnd, filter)) continue;
        *out = *it;
        if (remove) d.erase(it);
        return true;
    }
    return false;
}

MSG make_msg(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    MSG m{hwnd, message, wp, lp, static_cast<DWORD>(now_us() / 1000), wm().last_pointer};
    return m;
}

// Looks for the next message in priority order (sent messages are served before this).
bool take_message_locked(Queue& q, MSG* out, Window* filter, UINT lo, UINT hi, bool remove) {
    if (take_from(q.posted, out, filter, lo, hi, remove)) return true;
    if (q.quit && in_range(WM_QUIT, lo, hi)) {
        *out = make_msg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0);
        if (remove) q.quit = false;
        return true;
    }
    if (take_from(q.input, out, filter, lo, hi, remove)) return true;
    if (in_range(WM_PAINT, lo, hi)) {
        if (HWND h = next_paint_window_locked(q, filter)) {
            *out = make_msg(h, WM_PAINT, 0, 0);
            return true;
        }
    }
    if (in_range(WM_TIMER, lo, hi)) {
        clock_us now = now_us();
        if (Timer* t = due_timer_locked(q, filter, now)) {
            *out = make_msg(t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
            if (remove) {
                // Coalesced: one tick however late we are; the next stays on the period's
                // beat unless we fell a whole period behind.
                t->due_us += static_cast<clock_us>(t->period_ms) * 1000;
                if (t->due_us <= now) t->due_us = now + static_cast<clock_us>(t->period_ms) * 1000;
            }
            return true;
        }
    }
    return false;
}

// Blocks in a message wait until something happens or the deadline passes.
void idle_wait_locked(Lock& lock, Queue& q, clock_us deadline) {
    q.waiting = true;
    note_activity_locked();
    q.cond.wait_until(lock, deadline);
    q.waiting = false;
}

// Common body of GetMessageW and PeekMessageW. Returns 1 for a message, 0 for nothing
// (PeekMessageW) and -1 for a bad filter window.
int get_message(MSG* out, HWND filter_hwnd, UINT lo, UINT hi, bool remove, bool wait) {
    auto self = current_queue();
    WindowManager& m = wm();
    Lock lock(m.mutex);
    for (;;) {
        Window* filter = nullptr;
        if (filter_hwnd) {
            filter = find_window_locked(filter_hwnd);
            if (!filter) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return -1;
            }
        }
        if (serve_one_sent(lock, *self)) continue;
        self->news = false;
        if (take_message_locked(*self, out, filter, lo, hi, remove)) return 1;
        if (screen_to_compose_locked()) {
            lock.unlock();
            compose_screen_if_dirty();
            lock.lock();
            continue;
        }
        if (!wait) return 0;
        idle_wait_locked(lock, *self, next_timer_deadline_locked(*self, filter));
    }
}

// The queue of hWnd's thread, null hWnd: the caller's; null when there is no such window.
Queue* target_queue_locked(HWND hWnd, Queue* self, HWND* hwnd) {
    *hwnd = nullptr;
    if (!hWnd) return self;
    Window* w = lookup_locked(hWnd);
    if (!w) return nullptr;
    *hwnd = w->hwnd;
    return w->queue.get();
}

} // namespace

void kill_window_timers_locked(Queue& q, HWND hwnd) {
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                  [&](const Timer& t) { return t.hwnd == hwnd; }),
                   q.timers.end());
}

bool timer_due_locked(const Queue& q) {
    clock_us now = now_us();
    for (const Timer& t : q.timers)
        if (t.due_us <= now) return true;
    return false;
}

bool ui_idle_locked(const Queue* except) {
    for (auto& q : wm().queues) {
        if (!q->alive || q->windows == 0 || q.get() == except) continue;
        if (!q->waiting || !q->sent.empty() || !q->posted.empty() || !q->input.empty() || q->quit ||
            paint_pending_locked(*q) || timer_due_locked(*q))
            return false;
    }
    return true;
}

bool post_input_locked(Window* w, const MSG& msg) {
    Queue& q = *w->queue;
    if (!q.alive) return false;
    if (q.input.size() >= kInputLimit) {
        if (!wm().input_overflow_reported) {
            wm().input_overflow_reported = true;
            log_line(LogLevel::error, "input queue full (" + std::to_string(kInputLimit) +
                                          " events); input dropped");
        }
        return false;
    }
    q.input.push_back(msg);
    wake_queue_locked(q);
    return true;
}

} // namespace platform

using namespace platform;

// Same thread: a direct call. Another thread: queued for it and waited for; meanwhile this
// thread handles what is sent to it, so two threads sending to each other cannot lock up.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto self = current_queue();
    LockedWindow w(hWnd);
    if (!w) return 0;
    HWND hwnd = w.hwnd();
    if (w->queue == self) {
        WNDPROC proc = w->proc;
        w.unlock();
        return call_window_proc(proc, hwnd, Msg, wParam, lParam);
    }
    if (!w->queue->alive) return 0;
    SentMessage s;
    s.hwnd = hwnd;
    s.msg = Msg;
    s.wparam = wParam;
    s.lparam = lParam;
    s.sender = self;
    w->queue->sent.push_back(&s);
    // The owner is woken after the unlock, so that it finds the lock free; by the time we
    // take it back it may have answered already, and we return without sleeping.
    DeferredWakes wakes;
    wakes.add_locked(w->queue);
    Lock& lock = w.lock(); // the wait drops and retakes it: w is not used from here on
    lock.unlock();
    wakes.wake();
    lock.lock();
    while (!s.done) {
        if (serve_one_sent(lock, *self)) continue;
        self->cond.wait_until(lock, kForever);
    }
    return s.result;
}

// Queues the message; FALSE for a dead window or thread, or a full queue.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto self = current_queue();
    Lock lock(wm().mutex);
    HWND hwnd = nullptr;
    Queue* q = target_queue_locked(hWnd, self.get(), &hwnd);
    if (!q) return FALSE;
    if (!q->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (q->posted.size() >= kPostedLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    q->posted.push_back(make_msg(hwnd, Msg, wParam, lParam));
    wake_queue_locked(*q);
    return TRUE;
}

// Posts to a thread that has used the window system (has a queue).
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Lock lock(wm().mutex);
    for (auto& q : wm().queues) {
        if (q->thread_id != idThread || !q->alive) continue;
        if (q->posted.size() >= kPostedLimit) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
        q->posted.push_back(make_msg(nullptr, Msg, wParam, lParam));
        wake_queue_locked(*q);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// The calling thread's next message wait returns WM_QUIT once its posted messages are done.
void PostQuitMessage(int nExitCode) {
    auto self = current_queue();
    Lock lock(wm().mutex);
    self->quit = true;
    self->quit_code = nExitCode;
    wake_queue_locked(*self);
}

// Waits on the clock backend (the next timer's deadline) for the next message; FALSE (0) on
// WM_QUIT, -1 for a filter window that is not (or no longer) a window.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) return -1;
    int r = get_message(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
    if (r < 0) return -1;
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

// Handles sent messages, then returns the next message without waiting (PM_REMOVE takes it
// out; WM_PAINT stays until the window is validated).
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    return get_message(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0,
                       false) > 0;
}

// Returns once something has arrived since the thread last looked at its queue, or a timer
// falls due; sent messages are handled meanwhile.
BOOL WaitMessage() {
    auto self = current_queue();
    WindowManager& m = wm();
    Lock lock(m.mutex);
    for (;;) {
        if (serve_one_sent(lock, *self)) continue;
        if (self->news || timer_due_locked(*self)) {
            self->news = false;
            return TRUE;
        }
        if (screen_to_compose_locked()) {
            lock.unlock();
            compose_screen_if_dirty();
            lock.lock();
            continue;
        }
        idle_wait_locked(lock, *self, next_timer_deadline_locked(*self, nullptr));
    }
}

// Keys whose characters the keyboard path does not deliver as text (backspace, tab, enter,
// escape) get their WM_CHAR here; printable characters arrive as WM_CHAR of their own.
BOOL TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) return FALSE;
    if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_KEYUP) return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        switch (lpMsg->wParam) {
        case VK_BACK:
        case VK_TAB:
        case VK_RETURN:
        case VK_ESCAPE:
            PostMessageW(lpMsg->hwnd, WM_CHAR, lpMsg->wParam, lpMsg->lParam);
            break;
        default:
            break;
        }
    }
    return TRUE;
}

// Calls the window procedure of a window of this thread, or the timer's callback.
LRESULT DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    auto self = current_queue();
    Lock lock(wm().mutex);
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        bool known = std::any_of(self->timers.begin(), self->timers.end(), [&](const Timer& t) {
            return t.proc == proc && t.hwnd == lpMsg->hwnd && t.id == lpMsg->wParam;
        });
        lock.unlock();
        if (known) proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, static_cast<DWORD>(now_us() / 1000));
        return 0;
    }
    Window* w = find_window_locked(lpMsg->hwnd);
    if (!w || w->queue != self) {
        if (lpMsg->hwnd) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WNDPROC proc = w->proc;
    HWND hwnd = w->hwnd;
    lock.unlock();
    LRESULT r = call_window_proc(proc, hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    lock.lock();
    note_activity_locked();
    return r;
}

BOOL InSendMessage() {
    return !tls_in_send.empty();
}

// Releases the sender of the message being handled with this result, before the procedure
// returns.
BOOL ReplyMessage(LRESULT lResult) {
    if (tls_in_send.empty() || tls_in_send.back().replied) return FALSE;
    DeferredWakes wakes; // the sender is woken after the unlock
    Lock lock(wm().mutex);
    tls_in_send.back().replied = true;
    complete_locked(tls_in_send.back().message, lResult, wakes);
    return TRUE;
}

// A timer of the calling thread (hWnd must be one of its windows). Periods below 10 ms are
// raised to 10 ms. Setting an existing timer restarts it.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    auto self = current_queue();
    WindowManager& m = wm();
    Lock lock(m.mutex);
    HWND hwnd = nullptr;
    if (hWnd) {
        Window* w = lookup_locked(hWnd);
        if (!w) return 0;
        if (w->queue != self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        hwnd = w->hwnd;
    }
    auto existing = [&](UINT_PTR id) {
        return std::find_if(self->timers.begin(), self->timers.end(),
                            [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    };
    UINT_PTR id = nIDEvent;
    if (!hwnd && (id == 0 || existing(id) == self->timers.end())) {
        do {
            id = m.next_thread_timer_id++;
            if (!id) id = m.next_thread_timer_id++;
        } while (existing(id) != self->timers.end());
    }
    UINT period = std::max(uElapse, kMinTimerPeriodMs);
    Timer t;
    t.hwnd = hwnd;
    t.id = id;
    t.period_ms = period;
    t.due_us = now_us() + static_cast<clock_us>(period) * 1000;
    t.proc = lpTimerFunc;
    t.seq = m.next_timer_seq++;
    if (auto it = existing(id); it != self->timers.end())
        *it = t;
    else
        self->timers.push_back(t);
    self->cond.notify_all();
    if (hwnd) return id ? id : 1;
    return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    auto self = current_queue();
    Lock lock(wm().mutex);
    HWND hwnd = nullptr;
    Queue* q = target_queue_locked(hWnd, self.get(), &hwnd);
    if (!q) return FALSE;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == uIDEvent; });
    if (it == q->timers.end()) return FALSE;
    q->timers.erase(it);
    return TRUE;
}
