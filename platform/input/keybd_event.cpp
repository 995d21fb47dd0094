// keybd_event: every key event of the program goes through the held-key record to the key
// sink in use, one at a time.
#include "input/held_keys.h"
#include "input/key_sink.h"
#include "kernel/backends.h"
#include "kernel/log.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {

std::timed_mutex& key_mutex() {
    static std::timed_mutex* m = new std::timed_mutex(); // usable until the very end of the process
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
    std::unique_lock<std::timed_mutex> lock(key_mutex(), std::defer_lock);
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
    std::lock_guard<std::timed_mutex> lock(key_mutex());
    if (events_ended) return;
    held_keys().pass(key_sink(), KeyEvent{bVk, bScan, dwFlags, dwExtraInfo, now_us()});
}
