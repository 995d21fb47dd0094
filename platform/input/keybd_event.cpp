// keybd_event: every key event of the program goes through the held-key record to the key
// sink in use, one at a time.
#include "input/held_keys.h"
#include "input/key_sink.h"
#include "kernel/backends.h"

#include <atomic>
#include <cinttypes>

namespace platform {

namespace {

std::mutex& key_mutex() {
    static std::mutex* m = new std::mutex(); // usable until the very end of the process
    return *m;
}

// The keys down in the sink in use. Ended at process end: a key-down arriving after the last
// release would stay down on the desktop (an X server keeps XTest keys down after their
// client is gone). Guarded by key_mutex().
HeldKeys& held_keys() {
    static HeldKeys* h = new HeldKeys(); // usable until the very end of the process
    return *h;
}

// Off only in tests that look at the program's own release.
std::atomic<bool> release_at_end{true};

} // namespace

void set_release_at_end(bool on) {
    release_at_end.store(on);
}

void end_key_events() {
    if (!release_at_end.load()) return;
    std::lock_guard<std::mutex> lock(key_mutex());
    held_keys().end(key_sink(), now_us());
}

} // namespace platform

void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo) {
    using namespace platform;
    std::lock_guard<std::mutex> lock(key_mutex());
    held_keys().pass(key_sink(), KeyEvent{bVk, bScan, dwFlags, dwExtraInfo, now_us()});
}
