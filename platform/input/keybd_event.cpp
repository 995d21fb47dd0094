// keybd_event: every key event of the program goes through the held-key record to the key
// sink in use, one at a time.
#include "input/held_keys.h"
#include "input/key_sink.h"
#include "kernel/backends.h"
#include "kernel/log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

// keybd_event's lock: one event at a time through the held-key record and the sink, and a wait
// for it that can give up (the end's). A mutex and a flag rather than std::timed_mutex, whose
// timed lock ThreadSanitizer does not see.
class KeyLock {
  public:
    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        free_.wait(guard, [this] { return !taken_; });
        taken_ = true;
    }
    bool try_lock_for(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!free_.wait_for(guard, wait, [this] { return !taken_; })) return false;
        taken_ = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            taken_ = false;
        }
        free_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false; // guarded by mutex_
};

KeyLock& key_mutex() {
    static KeyLock* m = new KeyLock(); // usable until the very end of the process
    return *m;
}

// The keys down in the sink in use. Ended at process end: a key-down arriving after the last
// release would stay down on the desktop (an X server keeps XTest keys down after their
// client is gone). Guarded by key_mutex().
HeldKeys& held_keys() {
    static HeldKeys* h = new HeldKeys(); // usable until the very end of the process
    return *h;
}

// Set as the end begins, before its lock is had: an event still waiting for the lock behind a
// sink that the end gave up on is dropped too.
std::atomic<bool> events_ended{false};

// Off only in tests that look at the program's own release.
std::atomic<bool> release_at_end{true};

} // namespace

void set_release_at_end(bool on) {
    release_at_end.store(on);
}

bool end_key_events() {
    KeySink& sink = key_sink();
    if (!release_at_end.load()) return !sink.lost_events();
    events_ended = true;
    std::unique_lock<KeyLock> lock(key_mutex(), std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(kEndLockWaitMs))) {
        log_line(LogLevel::error, "keys: " + sink.describe() + " has taken no key event for " +
                                      std::to_string(kEndLockWaitMs) +
                                      " ms; the keys still held were not released");
        return false;
    }
    held_keys().end(sink, now_us());
    return !sink.lost_events();
}

} // namespace platform

void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo) {
    using namespace platform;
    std::lock_guard<KeyLock> lock(key_mutex());
    if (events_ended) return;
    held_keys().pass(key_sink(), KeyEvent{bVk, bScan, dwFlags, dwExtraInfo, now_us()});
}
