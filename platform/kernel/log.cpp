// The driver's log: one whole line per call on standard error, and the --quiet rule.
#include "kernel/log.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<bool> quiet{false};
} // namespace

void set_log_quiet(bool on) {
    quiet.store(on, std::memory_order_relaxed);
}

void log_line(LogLevel level, std::string_view text) {
    if (level == LogLevel::notice && quiet.load(std::memory_order_relaxed)) return;
    std::string line = "corvane: ";
    line.reserve(line.size() + text.size() + 1);
    for (char c : text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    line += '\n';
    // One write under the stream's lock: a line never mixes with another thread's.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool LogOnChange::say(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (text == last_) return false;
    last_ = text;
    log_line(level_, text);
    return true;
}

void LogOnChange::forget() {
    std::lock_guard lock(mutex_);
    last_.clear();
}

void LogOnce::say(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (said_.size() >= limit_ || !said_.insert(text).second) return;
    log_line(level_, text);
}

void LogOnce::forget() {
    std::lock_guard lock(mutex_);
    said_.clear();
}

} // namespace platform
