// The recording game controller.
#include "support/record_gamepad.h"

#include <cstdio>

namespace platform {

void RecordGamepad::report(const GamepadReport& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The clock is read with the lock held, so times are taken in the order the reports are
    // stored.
    reports_.push_back({state, now_us()});
}

void RecordGamepad::ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
}

std::vector<RecordGamepad::Report> RecordGamepad::reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

std::string RecordGamepad::text() {
    std::string out;
    // reports() takes mutex_ itself and returns a copy; holding the lock here too would deadlock,
    // as std::mutex is not recursive.
    for (const Report& r : reports()) {
        char word[32];
        // Pads buttons to three hex digits at least: 0x5 gives "005".
        std::snprintf(word, sizeof word, "%d,%d,%03x", r.state.x, r.state.y,
                      static_cast<unsigned>(r.state.buttons));
        out += (out.empty() ? "" : " ") + std::string(word);
    }
    return out;
}

bool RecordGamepad::ended_seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

} // namespace platform
