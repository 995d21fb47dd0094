// A stand-in for the kernel's side of /dev/uinput, as far as our uinput devices use it (the
// key sink's keyboard, the game pad's joystick): it records what the kernel would have been
// told and refuses what it would refuse. One at a time per process (install()); its calls
// table goes where the real one would (make_uinput_sink, make_uinput_gamepad).
#pragma once

#include "backends/uinput/uinput_device.h"
#include "kernel/clock.h"

#include <linux/uinput.h>

#include <map>
#include <memory>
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

    // How the device was opened and made, in one line: "/dev/uinput write-only close-on-exec,
    // created: 'NAME' bus 0x13 vendor 0x0000 product 0x0001 version 1, 0 force-feedback
    // effects".
    std::string made() const;
};

// What a test of a uinput device stands on: a virtual clock (the 200 ms wait after the
// creation costs nothing) that the test's thread takes part in, and the stand-in.
struct FakeUinputRun {
    VirtualClock clock;
    ScopedClock use_clock{clock};
    // Time moves only while this thread waits too.
    VirtualClock::Participant me{clock};
    FakeUinput kernel;
    std::string error; // what the last made_by() failed with

    // A device made by `make` (make_uinput_sink, make_uinput_gamepad) over the stand-in.
    template <class Device>
    std::unique_ptr<Device> made_by(std::unique_ptr<Device> (*make)(std::string&,
                                                                    const UinputCalls&)) {
        error.clear();
        return make(error, FakeUinput::calls());
    }
};

} // namespace platform
