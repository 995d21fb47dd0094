// The recording key sink.
#include "support/record_sink.h"

namespace platform {

// Appends under one mutex and notifies after releasing it, so a woken waiter need not block on the
// sender; readers get a copy, and clear restarts the count.
void RecordSink::key(const KeyEvent& event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    changed_.notify_all();
}

std::vector<KeyEvent> RecordSink::events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void RecordSink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

bool RecordSink::wait_for_count(std::size_t count, clock_us deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is also tested before sleeping, so events recorded earlier count.
    return changed_.wait_until(lock, deadline, [&] { return events_.size() >= count; });
}

} // namespace platform
