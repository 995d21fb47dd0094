// The hardware-button filter: a VK_LWIN prefix and its button made one key, Super never held.
#include "backends/keys/hardware_buttons.h"

namespace platform {

HardwareButtonFilter::HardwareButtonFilter(KeySink& inner)
    : inner_(inner), clock_(clock_backend()) {
    // The window thread takes part in a virtual clock, so that a test's time cannot run past
    // a window's end before the Super tap has gone out.
    window_thread_ = participant_thread(clock_, [this] { run_window(); });
}

HardwareButtonFilter::HardwareButtonFilter(std::unique_ptr<KeySink> inner)
    : HardwareButtonFilter(*inner) {
    owned_ = std::move(inner);
}

HardwareButtonFilter::~HardwareButtonFilter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        clock_.notify_all(changed_);
    }
    window_thread_.join();
}

void HardwareButtonFilter::key(const KeyEvent& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_) {
        if (event.down() && event.vk >= 0x80) {
            // The hardware-button pair: the one key of the code.
            pending_ = false;
            inner_.key(event);
            return;
        }
        send_super_tap_locked();
    }
    if (event.vk == VK_LWIN) {
        if (event.down()) {
            pending_ = true;
            pending_event_ = event;
            pending_deadline_us_ = clock_.now_us() + kLwinPrefixWindowMs * 1000;
            clock_.notify_all(changed_);
        }
        return; // a key-up: Super was tapped, not held
    }
    inner_.key(event);
}

void HardwareButtonFilter::ending() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
    inner_.ending();
}

void HardwareButtonFilter::ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_.ended();
}

void HardwareButtonFilter::send_super_tap_locked() {
    pending_ = false;
    KeyEvent down = pending_event_;
    down.flags &= ~static_cast<DWORD>(KEYEVENTF_KEYUP);
    down.time_us = clock_.now_us();
    KeyEvent up = down;
    up.flags |= KEYEVENTF_KEYUP;
    inner_.key(down);
    inner_.key(up);
}

void HardwareButtonFilter::run_window() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        clock_us deadline = pending_ ? pending_deadline_us_ : kForever;
        clock_.wait_until(changed_, lock, deadline);
        if (pending_ && clock_.now_us() >= pending_deadline_us_) send_super_tap_locked();
    }
}

} // namespace platform
