// The keys held above the sinks, and their release at process end.
#include "input/held_keys.h"

#include <algorithm>

namespace platform {

void HeldKeys::pass(KeySink& sink, const KeyEvent& event) {
    if (ended_) return;
    if (&sink != sink_) {
        sink_ = &sink;
        held_.clear();
    }
    auto it = std::find_if(held_.begin(), held_.end(),
                           [&](const KeyEvent& h) { return h.vk == event.vk; });
    if (!event.down()) {
        if (it != held_.end()) held_.erase(it);
    } else if (event.vk != VK_LWIN && it == held_.end()) {
        held_.push_back(event);
    }
    sink.key(event);
}

void HeldKeys::end(KeySink& sink, clock_us time_us) {
    if (ended_) return;
    ended_ = true;
    // Keys that went to another sink are not this one's to release.
    if (&sink != sink_) held_.clear();
    sink.ending();
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        KeyEvent up = *it;
        up.flags |= KEYEVENTF_KEYUP;
        up.time_us = time_us;
        sink.key(up);
    }
    held_.clear();
    sink.ended();
}

std::vector<BYTE> HeldKeys::held() const {
    std::vector<BYTE> codes;
    for (const KeyEvent& h : held_)
        codes.push_back(h.vk);
    return codes;
}

} // namespace platform
