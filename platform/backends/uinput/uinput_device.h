// What the uinput key sink and the uinput game pad share: /dev/uinput opened with the one
// error line that says what to do, the device named and created (UI_DEV_SETUP,
// UI_DEV_CREATE), the wait the desktop needs before the first event, each report in one
// write, and the device removed (UI_DEV_DESTROY) when it goes. Each backend describes its
// own device (its event types, keys and axes) between the open and the creation.
//
// Every system call goes through a table of functions, so that a test can stand in for the
// kernel and see what it would have been told.
#pragma once

#include "kernel/diagnosis.h"

#include <linux/input.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace platform {

inline constexpr const char* kUinputPath = "/dev/uinput";

// The system calls of a uinput device, each as the C library's call: -1 with errno set on
// failure. ioctl's argument is the integer or the address the request takes.
struct UinputCalls {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, unsigned long arg);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*close)(int fd);
};

// The real calls.
const UinputCalls& system_uinput_calls();

// Where the uinput check of `corvane --doctor` looks; tests point them at their own.
struct UinputPlaces {
    std::string module = "/sys/module/uinput"; // there while the module is loaded (or built in)
    std::vector<std::string> rule_dirs = {"/etc/udev/rules.d", "/lib/udev/rules.d",
                                          "/usr/lib/udev/rules.d"};
};

// The doctor's lines for /dev/uinput, as the devices of `families` ("keys and gamepad") would
// meet it: whether it opens for this user (opened as make() opens it and closed at once: no
// device is made), with make()'s own line and mend when not; whether the module is loaded; and
// whether the udev rule is installed (wrong only where the node does not open without it).
Diagnoses diagnose_uinput(const std::string& families, const UinputCalls& calls = system_uinput_calls(),
                          const UinputPlaces& places = {});

// Whether make() would open /dev/uinput now (opened and closed at once: no device is made):
// empty, or make()'s own line with its mend.
std::string uinput_open_refusal(const UinputCalls& calls);

// One device of our own on /dev/uinput, kept for as long as this object lives; removed and
// closed when it goes.
class UinputDevice {
  public:
    // What a backend tells the kernel about its device before it is created: its event
    // types, keys and axes, each request through `calls` on `fd`. Returns 0, or the errno of
    // the request that failed with `what` naming it ("UI_SET_KEYBIT").
    using Describe = int (*)(const UinputCalls& calls, int fd, const char*& what);

    // Opens /dev/uinput, describes the device, names it (`name`, `id`), creates it and waits
    // the 200 ms the desktop needs to pick it up (on the clock backend), so that no early
    // event is lost. On failure returns null and sets `error` to one line that says what is
    // wrong and what to do about it ("cannot use /dev/uinput: No such file or directory (load
    // the module: ...)", "cannot create the uinput KIND: UI_SET_EVBIT: Invalid argument").
    // `family` names the backend's family in the line of a failed write.
    static std::unique_ptr<UinputDevice> make(const UinputCalls& calls, const char* family,
                                              const char* kind, const char* name,
                                              const input_id& id, Describe describe,
                                              std::string& error);
    ~UinputDevice();
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    // Writes `count` events in one write, so that a reader never sees part of a report
    // without its SYN_REPORT. The first failure is said on standard error ("FAMILY: writing
    // to the uinput device failed: why"), later ones are silent. Returns whether all went.
    bool write(const input_event* events, std::size_t count);

  private:
    UinputDevice(const UinputCalls& calls, int fd, const char* family)
        : calls_(calls), fd_(fd), family_(family) {}

    UinputCalls calls_; // a copy: the caller's table need not outlive the device
    int fd_;
    const char* family_;
    bool write_failed_ = false; // said once
};

} // namespace platform
