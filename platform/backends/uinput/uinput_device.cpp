// A device of our own on /dev/uinput: open, create, write, remove.
#include "backends/uinput/uinput_device.h"

#include "kernel/clock.h"
#include "kernel/log.h"

#include <linux/uinput.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Time the desktop needs to open a new input device; events sent sooner are lost.
constexpr std::int64_t kDeviceSettleMs = 200;

// What a user can do about a /dev/uinput that does not open: the module makes the node, the
// udev rule lets the user at the seat (or group input) open it.
constexpr const char* kUinputHint =
    "load the uinput module (sudo modprobe uinput) and install the udev rule 60-corvane.rules "
    "from packaging/ in /etc/udev/rules.d";

int system_open(const char* path, int flags) {
    return ::open(path, flags);
}
int system_ioctl(int fd, unsigned long request, unsigned long arg) {
    return ::ioctl(fd, request, arg);
}
ssize_t system_write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int system_close(int fd) {
    return ::close(fd);
}

// Describes, names and creates the device on an open /dev/uinput; 0, or the errno of the
// request that failed, with `what` naming it.
int create_device(const UinputCalls& calls, int fd, const char* name, const input_id& id,
                  UinputDevice::Describe describe, const char*& what) {
    if (int err = describe(calls, fd, what)) return err;
    uinput_setup setup{};
    setup.id = id;
    std::strncpy(setup.name, name, sizeof setup.name - 1);
    what = "UI_DEV_SETUP";
    if (calls.ioctl(fd, UI_DEV_SETUP, reinterpret_cast<unsigned long>(&setup)) < 0) return errno;
    what = "UI_DEV_CREATE";
    if (calls.ioctl(fd, UI_DEV_CREATE, 0) < 0) return errno;
    return 0;
}

// /dev/uinput opened for a device; -1 with make()'s one line in `error`.
int open_uinput(const UinputCalls& calls, std::string& error) {
    int fd = calls.open(kUinputPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        error = std::string("cannot use ") + kUinputPath + ": " + std::strerror(errno) + " (" +
                kUinputHint + ")";
    return fd;
}

constexpr const char* kRuleFile = "60-corvane.rules";

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string uinput_open_refusal(const UinputCalls& calls) {
    std::string error;
    int fd = open_uinput(calls, error);
    if (fd >= 0) calls.close(fd);
    return error;
}

Diagnoses diagnose_uinput(const std::string& families, const UinputCalls& calls,
                          const UinputPlaces& places) {
    Diagnoses lines;
    std::string who = "uinput (" + families + ")";
    std::string error;
    int fd = open_uinput(calls, error);
    if (fd >= 0) {
        calls.close(fd);
        lines.push_back(diagnosis_ok(who + ": " + kUinputPath + " opens for this user"));
    } else {
        lines.push_back(diagnosis_wrong(who + ": " + error));
    }
    if (exists(places.module))
        lines.push_back(diagnosis_ok(who + ": the module is loaded"));
    else
        lines.push_back(diagnosis_wrong(
            who + ": the module is not loaded: sudo modprobe uinput, and to load it at every "
                  "start: echo uinput | sudo tee /etc/modules-load.d/uinput.conf"));
    std::string rule;
    for (const std::string& dir : places.rule_dirs)
        if (rule.empty() && exists(dir + "/" + kRuleFile)) rule = dir + "/" + kRuleFile;
    if (!rule.empty())
        lines.push_back(diagnosis_ok(who + ": the udev rule " + rule + " is installed"));
    else if (fd < 0 && geteuid() != 0) // the node, once there, is root's only without it
        lines.push_back(diagnosis_wrong(
            who + ": the udev rule " + kRuleFile + " is not installed: sudo cp packaging/" +
            kRuleFile + " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm "
            "trigger"));
    else
        lines.push_back(diagnosis_ok(who + ": the udev rule " + kRuleFile +
                                     " is not installed (" +
                                     (fd >= 0 ? "this user needs none" : "root needs none") + ")"));
    return lines;
}

const UinputCalls& system_uinput_calls() {
    static const UinputCalls calls{system_open, system_ioctl, system_write, system_close};
    return calls;
}

// Fails cleanly (ENOENT, EACCES) when uinput is missing or closed to us.
std::unique_ptr<UinputDevice> UinputDevice::make(const UinputCalls& calls, const char* family,
                                                 const char* kind, const char* name,
                                                 const input_id& id, Describe describe,
                                                 std::string& error) {
    int fd = open_uinput(calls, error);
    if (fd < 0) return nullptr;
    const char* what = "";
    if (int err = create_device(calls, fd, name, id, describe, what)) {
        error = std::string("cannot create the uinput ") + kind + ": " + what + ": " +
                std::strerror(err);
        calls.close(fd);
        return nullptr;
    }
    sleep_ms(kDeviceSettleMs);
    return std::unique_ptr<UinputDevice>(new UinputDevice(calls, fd, family));
}

UinputDevice::~UinputDevice() {
    calls_.ioctl(fd_, UI_DEV_DESTROY, 0);
    calls_.close(fd_);
}

bool UinputDevice::write(const input_event* events, std::size_t count) {
    std::size_t size = count * sizeof(input_event);
    ssize_t n;
    do {
        n = calls_.write(fd_, events, size);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(size)) return true;
    if (!write_failed_) {
        write_failed_ = true;
        const char* why = n < 0 ? std::strerror(errno) : "short write";
        log_line(LogLevel::error,
                 std::string(family_) + ": writing to the uinput device failed: " + why);
    }
    return false;
}

} // namespace platform
