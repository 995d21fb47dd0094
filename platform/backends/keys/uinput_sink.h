// The uinput sink: one virtual keyboard, made at start-up with every key of the key table and
// kept for the whole run. keybd_event releases the held keys at process end; the kernel would
// also release whatever the device still holds when it goes away with the process.
//
// The device is made with uinput's own requests (UI_SET_EVBIT, UI_SET_KEYBIT, UI_DEV_SETUP,
// UI_DEV_CREATE); every system call goes through a table of functions, so that a test can
// stand in for the kernel and see what it would have been told.
#pragma once

#include "input/key_sink.h"

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

namespace platform {

inline constexpr const char* kUinputPath = "/dev/uinput";
inline constexpr const char* kUinputDeviceName = "Corvane game pad keys";

// The system calls of the uinput sink, each as the C library's call: -1 with errno set on
// failure. ioctl's argument is the integer or the address the request takes.
struct UinputCalls {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, unsigned long arg);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*close)(int fd);
};

// The real calls.
const UinputCalls& system_uinput_calls();

// Creates the virtual keyboard through /dev/uinput and waits the 200 ms the desktop needs to
// pick it up (on the clock backend), so that no early event is lost. On failure returns null
// and sets `error` to one line that says what is wrong and what to do about it
// ("cannot use /dev/uinput: No such file or directory (load the module: ...)").
std::unique_ptr<KeySink> make_uinput_sink(std::string& error,
                                          const UinputCalls& calls = system_uinput_calls());

} // namespace platform
