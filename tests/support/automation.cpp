// The automation API over the window manager's internals.
#include "support/automation.h"

#include "gdi/surface.h"
#include "support/png.h"
#include "user/input_events.h"
#include "user/screen.h"
#include "user/window_manager.h"

#include <condition_variable>
#include <cstring>
#include <future>
#include <thread>

namespace platform::testing {

namespace {

// Input calls become injected pointer, key and character events, while lookups walk the window
// tree under the window manager's mutex and return handles, so no Window pointer outlives the
// lock. wait_for alternates between testing a condition and sleeping until the manager's activity
// counter changes, and wait_idle is built on it. UiThread runs a message loop whose State is
// shared by the object and the thread; its constructor waits until the thread's queue is known,
// because call and post deliver their work there.
constexpr clock_us kPollInterval_us = 5000;

// Call with wm().mutex held; match runs under it too. A child is tested before its own subtree,
// and that subtree before the next sibling. A window being destroyed is skipped together with
// everything below it.
Window* find_descendant_locked(Window* w, const std::function<bool(Window*)>& match) {
    for (Window* c : w->children) {
        if (c->destroying) continue;
        if (match(c)) return c;
        if (Window* d = find_descendant_locked(c, match)) return d;
    }
    return nullptr;
}

HWND find_descendant(HWND parent, const std::function<bool(Window*)>& match) {
    Lock lock(wm().mutex);
    Window* p = find_window_locked(parent);
    if (!p) return nullptr;
    Window* w = find_descendant_locked(p, match);
    return w ? w->hwnd : nullptr;
}

// Returns a snapshot of handles, so destroy_own_windows calls DestroyWindow, and the window
// procedures it runs, with the lock released and without walking a list that is changing.
std::vector<HWND> own_top_level_windows() {
    auto self = current_queue();
    Lock lock(wm().mutex);
    std::vector<HWND> out;
    for (Window* w : wm().top_levels)
        if (w->queue == self && !w->destroying) out.push_back(w->hwnd);
    return out;
}

} // namespace

void destroy_own_windows() {
    for (HWND hwnd : own_top_level_windows())
        DestroyWindow(hwnd);
}

void tap(int x, int y) {
    inject_pointer(x, y, true);
    inject_pointer(x, y, false);
}

void tap_window(HWND hwnd) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return;
    // Window rectangles are in screen coordinates, as taps are: left 20 and right 120 give x = 70.
    tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void pointer(int x, int y, bool down) {
    inject_pointer(x, y, down);
}

void press_key(BYTE vk) {
    inject_key(vk, true);
    inject_key(vk, false);
}

void type_text(std::u16string_view text) {
    for (char16_t c : text) {
        switch (c) {
        case u'\b':
            press_key(VK_BACK);
            break;
        case u'\t':
            press_key(VK_TAB);
            break;
        case u'\r':
        case u'\n':
            press_key(VK_RETURN);
            break;
        case u'\x1b':
            press_key(VK_ESCAPE);
            break;
        default:
            inject_char(c);
            break;
        }
    }
}

Screenshot read_screen() {
    Screenshot shot;
    const Surface* s = lock_screen();
    if (s) {
        // Held only while the pixels are copied, so that no drawing changes them halfway; taken
        // after the screen lock and released before it.
        std::lock_guard<std::recursive_mutex> g(gdi_draw_mutex());
        shot.width = s->width;
        shot.height = s->height;
        // The cast comes before the multiplication, so the product is computed in size_t rather
        // than int.
        shot.pixels.resize(static_cast<std::size_t>(s->width) * s->height);
        for (int y = 0; y < s->height; ++y)
            std::memcpy(&shot.pixels[static_cast<std::size_t>(y) * s->width], s->row(y),
                        static_cast<std::size_t>(s->width) * sizeof(std::uint32_t));
    }
    unlock_screen();
    return shot;
}

bool save_screenshot(const std::string& path) {
    Screenshot shot = read_screen();
    // A width of 0 means there was no screen surface to copy, and then no file is written.
    return shot.width > 0 && write_png(path, shot);
}

HWND find_window(const char16_t* class_name, const char16_t* title) {
    return find_local_window(class_name, title);
}

HWND find_child(HWND parent, int id) {
    return find_descendant(parent, [id](Window* w) { return w->id == id; });
}

HWND find_child_by_text(HWND parent, std::u16string_view text) {
    // The lambda keeps only a view of the text, which is enough because the search ends before
    // this call returns.
    return find_descendant(parent, [text](Window* w) { return w->text == text; });
}

std::u16string window_text(HWND hwnd) {
    Lock lock(wm().mutex);
    Window* w = find_window_locked(hwnd);
    return w ? w->text : std::u16string();
}

// The condition is called without the manager's mutex, so it may take that mutex itself, as the
// one in wait_idle does. It is tested at least once, even with a timeout of 0.
bool wait_for(const std::function<bool()>& condition, std::int64_t timeout_ms) {
    clock_us deadline = deadline_after_ms(timeout_ms);
    WindowManager& m = wm();
    for (;;) {
        std::uint64_t seen;
        {
            Lock lock(m.mutex);
            // Read before the condition is tested: activity that arrives during the test makes the
            // counter differ from seen, and the wait below returns at once instead of missing it.
            seen = m.activity;
        }
        if (condition()) return true;
        Lock lock(m.mutex);
        clock_us now = now_us();
        if (now >= deadline) {
            // The last test also runs unlocked, and catches a condition that came true just before
            // the deadline.
            lock.unlock();
            return condition();
        }
        // The cap covers conditions on state that does not move the activity counter. With 2000 us
        // left the wait ends at the deadline, with 20000 us left after 5000.
        clock_us wake = std::min(deadline, now + kPollInterval_us);
        m.activity_cond.wait_until(lock, wake, [&] { return m.activity != seen; });
    }
}

bool wait_idle(std::int64_t timeout_ms) {
    auto self = current_queue(); // the caller is not waiting for messages: leave it out
    return wait_for(
        [&] {
            bool idle;
            {
                // The inner block drops the lock before the screen is composed.
                Lock lock(wm().mutex);
                idle = ui_idle_locked(self.get());
            }
            // The last paints show once the screen is composed; idle threads will not do it.
            if (idle) compose_screen_if_dirty();
            return idle;
        },
        timeout_ms);
}

// --- UiThread -----------------------------------------------------------------------------

struct UiThread::State {
    // Guards ended and exit_code for the thread's whole life. queue and thread_id are written
    // once, before the constructor returns, so later reads take no lock.
    std::mutex mutex;
    std::condition_variable cv;
    std::shared_ptr<Queue> queue;
    DWORD thread_id = 0;
    bool ended = false;
    int exit_code = 0;
    std::thread thread;
};

UiThread::UiThread() : state_(std::make_shared<State>()) {
    // The thread captures this copy rather than the UiThread itself, and so shares ownership of
    // the State.
    auto state = state_;
    // Counted before it starts, so virtual time cannot pass it by (as CreateThread does).
    state_->thread = participant_thread(clock_backend(), [state] {
        {
            std::lock_guard<std::mutex> g(state->mutex);
            state->queue = current_queue();
            state->thread_id = GetCurrentThreadId();
        }
        state->cv.notify_all();
        MSG msg;
        BOOL got;
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
        while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        {
            std::lock_guard<std::mutex> g(state->mutex);
            // Set before the leftover windows are destroyed, so ended() can be true while their
            // WM_DESTROY handlers still run; only the join in the destructor waits for those.
            state->ended = true;
            // WM_QUIT with wParam 3 gives 3; a failed GetMessageW gives -1.
            state->exit_code = got == 0 ? static_cast<int>(msg.wParam) : -1;
        }
        // What the test left open is destroyed properly, so its procedures free what they hold.
        destroy_own_windows();
    });
    std::unique_lock<std::mutex> lock(state_->mutex);
    // The predicate covers a thread that stored its queue and notified before this wait began.
    state_->cv.wait(lock, [&] { return state_->queue != nullptr; });
}

UiThread::~UiThread() {
    if (!ended()) PostThreadMessageW(state_->thread_id, WM_QUIT, 0, 0);
    state_->thread.join();
}

void UiThread::call(std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // The task holds the only reference to the promise: when a thread that has left its loop
    // ends and drops the task unrun, the promise goes with it and the wait below returns.
    if (!run_on_queue(state_->queue, [fn = std::move(fn), done = std::move(done)] {
            fn();
            done->set_value();
        }))
        return;
    // wait() rather than get(): a promise dropped unfulfilled also makes the future ready, and
    // get() would then throw broken_promise.
    future.wait();
}

// fn may run after this returns, so whatever it captures by reference must live until then.
void UiThread::post(std::function<void()> fn) {
    run_on_queue(state_->queue, std::move(fn));
}

DWORD UiThread::thread_id() const {
    return state_->thread_id;
}

bool UiThread::ended() const {
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->ended;
}

int UiThread::exit_code() const {
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->exit_code;
}

} // namespace platform::testing
