// The window manager's state: classes, windows, per-thread message queues, timers. One per
// process, under one lock (wm().mutex). Window procedures are always called without it.
//
// Rules inside platform/user:
// - Everything in WindowManager, Window and Queue is read and written with the lock held;
//   an exported function that starts from an HWND takes it with a LockedWindow.
// - A Window* is only good while the lock is held; across an unlock, keep the HWND and look
//   it up again (find_window_locked), because the window may be gone.
// - Messages to window procedures go through call_window_proc / send_message, never with the
//   lock held.
#pragma once

#include "kernel/clock.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

struct Surface; // gdi/surface.h

// Bounds of the queues: posted messages beyond kPostedLimit make PostMessageW fail; input
// beyond kInputLimit is dropped (one line on standard error, once).
inline constexpr std::size_t kPostedLimit = 10000;
inline constexpr std::size_t kInputLimit = 1000;
inline constexpr int kNavBarHeight = 26;
inline constexpr UINT kMinTimerPeriodMs = 10;

struct Queue;

struct WindowClass {
    std::u16string name;
    WNDCLASSW wc{}; // lpszClassName points into name; lpszMenuName is not kept
    ATOM atom = 0;
    int windows = 0; // live windows of the class (UnregisterClassW refuses while > 0)
};

using SurfacePtr = std::shared_ptr<Surface>;

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    Window* parent = nullptr; // children only
    HWND owner = nullptr;     // top-level windows only
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0; // the child's control id (hMenu at creation)
    LONG_PTR user_data = 0;
    std::u16string text;
    RECT rect{}; // children: in the parent's client coordinates; top-level: screen
    std::vector<BYTE> extra;
    std::shared_ptr<Queue> queue;
    std::vector<Window*> children; // z-order, top first (creation order)

    bool has_invalid = false;
    RECT invalid{}; // client coordinates; meaningful when has_invalid
    bool erase = false;

    SurfacePtr surface; // top-level windows only: what they paint into
    bool destroying = false;
    bool published = false;
    bool nav_ok = false;

    bool is_child() const { return (style & WS_CHILD) && parent; }
    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
};

// A message sent from another thread, waiting for the owner thread; or a task to run there.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    LRESULT result = 0;
    bool done = false;
    bool replied = false;
    std::shared_ptr<Queue> sender;
    std::function<void()> task; // set: run it on the owner thread; nobody waits
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period_ms = 0;
    clock_us due_us = 0;
    TIMERPROC proc = nullptr;
    std::uint64_t seq = 0; // creation order, for ties
};

struct Queue {
    DWORD thread_id = 0;
    bool alive = true;
    std::deque<SentMessage*> sent; // incoming
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quit = false;
    int quit_code = 0;
    std::vector<Timer> timers;
    bool news = false;    // something arrived since the thread last looked (WaitMessage)
    bool waiting = false; // blocked in a message wait
    int windows = 0;
    ClockCondition cond;
};

struct WindowManager {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<Window*> top_levels; // z-order, front first
    std::unordered_map<std::u16string, std::shared_ptr<WindowClass>> classes; // lower-case key
    std::vector<std::shared_ptr<Queue>> queues;
    std::uintptr_t next_handle = 0x10000;
    ATOM next_atom = 0xC000;
    std::uint64_t next_timer_seq = 1;
    UINT_PTR next_thread_timer_id = 1;

    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    std::uint8_t key_down[256] = {};
    POINT last_pointer{};
    bool pointer_down = false;
    bool nav_pressed = false;
    bool input_overflow_reported = false;

    bool screen_dirty = true;
    RECT screen_dirty_rect{0, 0, 240, 320}; // what changed on the screen, while screen_dirty
    std::uint64_t activity = 0;   // bumped on every message handled and every composition
    ClockCondition activity_cond; // notified with activity (automation waits on it)
};

WindowManager& wm();
using Lock = std::unique_lock<std::mutex>;

// The calling thread's queue, made on first use. Call without the lock.
std::shared_ptr<Queue> current_queue();

Window* find_window_locked(HWND hwnd);
// As find_window_locked, setting ERROR_INVALID_WINDOW_HANDLE when there is no such window.
Window* lookup_locked(HWND hwnd);

// The preamble of an exported window function: takes the lock for the guard's life and looks
// the handle up. A bad handle gives null and sets ERROR_INVALID_WINDOW_HANDLE, unless the
// function is one that reports nothing (kQuiet).
//   LockedWindow w(hWnd);
//   if (!w) return FALSE;
// Around a call into a window procedure, unlock() drops the lock and forgets the Window*;
// relock() takes the lock again and finds the window again (null when it went meanwhile).
class LockedWindow {
  public:
    enum Report { kReport, kQuiet };
    explicit LockedWindow(HWND hwnd, Report report = kReport);
    LockedWindow(const LockedWindow&) = delete;
    LockedWindow& operator=(const LockedWindow&) = delete;

    Window* get() const { return window_; }
    Window* operator->() const { return window_; }
    explicit operator bool() const { return window_ != nullptr; }
    // The window's own handle (without the "restore" bit), kept across unlock().
    HWND hwnd() const { return hwnd_; }
    Lock& lock() { return lock_; }
    void unlock();
    Window* relock();

  private:
    Lock lock_;
    Window* window_ = nullptr;
    HWND hwnd_ = nullptr;
};

// Gives up a sent message that will not be handled: its sender gets 0; a task is dropped.
void abandon_sent_locked(SentMessage* s);
Window* top_level_of(Window* w);
bool is_visible_chain(const Window* w);
bool is_enabled_chain(const Window* w);
bool is_descendant(const Window* ancestor, const Window* w); // or the same window
// Whether the owner chain of w leads to owner (owners are top-level windows).
bool is_owned_by(const Window* w, HWND owner);
// The list w stands in, front first: its parent's children, or the top-level windows.
std::vector<Window*>& siblings_of(Window* w);
// The handles of w and its descendants, parents first.
void collect_tree(Window* w, std::vector<HWND>& out);
// Offset of the window's client origin in screen coordinates.
POINT screen_origin(const Window* w);
// Offset of the window's client origin within its top-level window's surface.
POINT surface_origin(const Window* w);
// The part of the window's client area that is not clipped away by its ancestors, in the
// window's client coordinates.
RECT visible_client_rect(const Window* w);

// Wakes the queue's thread: something new is there.
void wake_queue_locked(Queue& q);

// Wakes queues once the lock is released. A thread woken while the waker still holds the lock
// only wakes to wait for it, and pays a second sleep and wake-up: on the paths that run for
// every frame (InvalidateRect and SendMessageW from the reader) the news is noted under the
// lock and the threads are woken after it.
class DeferredWakes {
  public:
    DeferredWakes() = default;
    DeferredWakes(const DeferredWakes&) = delete;
    DeferredWakes& operator=(const DeferredWakes&) = delete;
    ~DeferredWakes() { wake(); }
    // Notes news on q (lock held); its thread is woken by wake().
    void add_locked(const std::shared_ptr<Queue>& q);
    // Wakes every queue added so far. Without the lock.
    void wake();

  private:
    static constexpr int kMax = 4; // beyond this many queues, the rest are woken at once
    std::shared_ptr<Queue> queues_[kMax];
    int count_ = 0;
};
// Notes activity for the automation waits.
void note_activity_locked();

// Calls the window procedure (or DefWindowProcW when it has none). Without the lock.
LRESULT call_window_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Runs fn on the thread that owns hwnd: at once when that is the caller, otherwise as a task
// handled by the owner's next message wait. False when the window or its thread is gone.
bool run_on_owner_thread(HWND hwnd, std::function<void()> fn);
// The same for a thread's queue (from current_queue() on that thread).
bool run_on_queue(const std::shared_ptr<Queue>& q, std::function<void()> fn);

// Classes (window_class.cpp)
// Whether the class name is an atom (MAKEINTATOM) rather than a string.
bool is_atom(LPCWSTR name);
std::shared_ptr<WindowClass> find_class(LPCWSTR name); // takes the lock
// Registers the built-in control classes once; call without the lock.
void ensure_builtin_controls();
// RegisterClassW without ensure_builtin_controls, for the built-in classes themselves.
ATOM register_class(const WNDCLASSW& wc);

// Creation and destruction (window_create.cpp)
// Publishes, republishes or withdraws a top-level window in the cross-process directory
// according to its visibility. Without the lock.
void update_directory(HWND hwnd);
// Takes the windows of a queue whose thread has ended out of every list, without messages;
// returns those that were published, for withdraw_windows once the lock is released.
std::vector<HWND> discard_windows_of_locked(Queue& q);
void withdraw_windows(const std::vector<HWND>& published); // without the lock

// Position and z-order (window_position.cpp)
// Puts a top-level window at the front of the z-order (its owned windows in front of it,
// topmost ones in front of all).
void bring_to_front_locked(Window* top);
// Invalidates the part of the parent that a child covers (or covered), so it repaints.
void expose_parent_locked(Window* w, const RECT& rect_in_parent);
// The deepest visible window under a screen point; disabled children pass the point to
// their parent. Null over nothing.
Window* hit_test_locked(POINT screen);

// Focus and activation (window_focus.cpp)
void activate_window(HWND hwnd); // on the owner thread
// Another top-level window to activate after `leaving` goes (hidden or destroyed).
HWND pick_next_active_locked(Window* leaving);
// What FindWindowW finds in this process.
HWND find_local_window(LPCWSTR class_name, LPCWSTR title);
// Lets other processes raise our windows through the directory (once per process).
void register_raise_handler();

// Painting (paint.cpp)
void invalidate_locked(Window* w, const RECT* rect, bool erase); // client coordinates
// The same, the owners woken by `wakes` (after the caller's unlock).
void invalidate_locked(Window* w, const RECT* rect, bool erase, DeferredWakes& wakes);
bool paint_pending_locked(const Queue& q);
// The first window of q that needs WM_PAINT, parents before their children.
HWND next_paint_window_locked(const Queue& q, Window* filter = nullptr);

// Timers and input (messages.cpp)
void kill_window_timers_locked(Queue& q, HWND hwnd);
bool timer_due_locked(const Queue& q);
// Queues an input message for the window's thread; false when dropped (full queue).
bool post_input_locked(Window* w, const MSG& msg);

// The screen (screen.cpp)
void mark_screen_dirty_locked(); // the whole screen
// Only this part of the screen (screen coordinates) changed.
void mark_screen_dirty_locked(const RECT& screen_rect);
// Whether a message wait should compose the screen before it blocks: something changed and a
// display shows it (headless, the screen is composed when it is read).
bool screen_to_compose_locked();
void compose_screen_if_dirty(); // without the lock
SurfacePtr make_window_surface(int w, int h);
void resize_window_surface(Window* w); // keeps the overlapping pixels
// Whether every live thread that owns windows (but `except`) is waiting for messages with
// nothing to do (messages.cpp).
bool ui_idle_locked(const Queue* except = nullptr);

} // namespace platform
