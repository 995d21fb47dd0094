// A stand-in for the kernel's side of /dev/uinput, as far as our uinput devices use it (the
// key sink's keyboard, the game pad's joystick): it records what the kernel would have been
// told and refuses what it would refuse. One at a time per process (install()); its calls
// table goes where the real one would (make_uinput_sink, make_uinput_gamepad).
#pragma once

#include "backends/uinput/uinput_device.h"

#include <linux/uinput.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {

struct FakeUinput {
    static constexpr int kFd = 42;

    int open_errno = 0;  // open fails with it
    int write_errno = 0; // every write fails with it

    std::string path;
    int flags = 0;
    bool is_open = false;
    bool has_setup = false;
    bool created = false;
    bool destroyed = false;
    std::set<unsigned> ev_bits;
    std::set<unsigned> key_bits;
    std::vector<unsigned> key_bits_in_order; // as the requests came
    std::set<unsigned> abs_bits;
    std::map<unsigned, input_absinfo> axes; // by UI_ABS_SETUP
    uinput_setup setup{};
    std::vector<input_event> events;   // in the order written
    std::size_t writes = 0;            // write calls that went through
    std::vector<std::string> refused;  // requests the kernel would have refused
    std::vector<std::string> requests; // "UI_DEV_CREATE", "UI_DEV_DESTROY", ... in order

    // Puts this one behind calls() until it is destroyed.
    FakeUinput();
    ~FakeUinput();
    FakeUinput(const FakeUinput&) = delete;
    FakeUinput& operator=(const FakeUinput&) = delete;

    static const UinputCalls& calls();
};

} // namespace platform
