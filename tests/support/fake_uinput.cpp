// The stand-in for /dev/uinput.
#include "support/fake_uinput.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// A table of four plain functions plays the kernel's part, and all of them reach the one live
// FakeUinput through this pointer, which is null when there is none. A device is expected to go
// from open through capabilities, axes and setup to creation, then events, destruction and close.
// What is accepted is recorded in the object, and a call that breaks the rules ends in refuse.
// Failures requested through open_errno and write_errno are returned without an entry in refused.
FakeUinput* fake = nullptr;

// Fails the way a system call does, with -1 and errno, so callers can return its result directly.
// errno is set last because the push_back may allocate and change it.
int refuse(const std::string& why, int err) {
    fake->refused.push_back(why);
    errno = err;
    return -1;
}

int fake_open(const char* path, int flags) {
    if (fake->open_errno) {
        errno = fake->open_errno;
        return -1;
    }
    if (fake->is_open) return refuse("opened twice", EBUSY);
    fake->path = path;
    fake->flags = flags;
    fake->is_open = true;
    return FakeUinput::kFd;
}

// arg is the bit number itself for the UI_SET_ requests, but the address of a struct for the two
// setup requests.
int fake_ioctl(int fd, unsigned long request, unsigned long arg) {
    if (fd != FakeUinput::kFd || !fake->is_open) return refuse("ioctl on a bad fd", EBADF);
    switch (request) {
    case UI_SET_EVBIT:
    case UI_SET_KEYBIT:
    case UI_SET_ABSBIT: {
        // The kernel takes the device's capabilities only before it exists.
        if (fake->created) return refuse("capability set after UI_DEV_CREATE", EINVAL);
        // The limit is itself a valid bit: UI_SET_EVBIT takes EV_MAX and refuses EV_MAX + 1.
        unsigned max = request == UI_SET_EVBIT    ? EV_MAX
                       : request == UI_SET_KEYBIT ? KEY_MAX
                                                  : ABS_MAX;
        if (arg > max) return refuse("bit out of range", EINVAL);
        if (request == UI_SET_EVBIT) fake->ev_bits.insert(arg);
        if (request == UI_SET_ABSBIT) fake->abs_bits.insert(arg);
        if (request == UI_SET_KEYBIT) {
            fake->key_bits.insert(arg);
            // Keeps order and repeats, which the set loses: bits 30, 5, 30 leave {5, 30} there and
            // 30, 5, 30 here.
            fake->key_bits_in_order.push_back(arg);
        }
        return 0;
    }
    case UI_ABS_SETUP: {
        if (fake->created) return refuse("UI_ABS_SETUP after UI_DEV_CREATE", EINVAL);
        uinput_abs_setup axis;
        std::memcpy(&axis, reinterpret_cast<const void*>(arg), sizeof axis);
        if (axis.code > ABS_MAX) return refuse("axis out of range", EINVAL);
        // A second setup of the same axis replaces the first. Whether its ABS bit was set is
        // checked only at UI_DEV_CREATE, so the two requests may come in either order.
        fake->axes[axis.code] = axis.absinfo;
        return 0;
    }
    case UI_DEV_SETUP:
        if (fake->created) return refuse("UI_DEV_SETUP after UI_DEV_CREATE", EINVAL);
        std::memcpy(&fake->setup, reinterpret_cast<const void*>(arg), sizeof fake->setup);
        fake->has_setup = true;
        return 0;
    case UI_DEV_CREATE:
        if (!fake->has_setup || fake->created) return refuse("UI_DEV_CREATE out of turn", EINVAL);
        // The kernel checks each axis's range when the device is made.
        for (const auto& [code, info] : fake->axes)
            if (info.minimum > info.maximum || !fake->abs_bits.count(code))
                return refuse("a bad axis " + std::to_string(code), EINVAL);
        fake->created = true;
        fake->requests.push_back("UI_DEV_CREATE");
        return 0;
    case UI_DEV_DESTROY:
        if (!fake->created) return refuse("UI_DEV_DESTROY of no device", EINVAL);
        // From here events are refused again, and so is a second destroy; destroyed stays true as
        // the record.
        fake->created = false;
        fake->destroyed = true;
        fake->requests.push_back("UI_DEV_DESTROY");
        return 0;
    default:
        return refuse("unknown request " + std::to_string(request), ENOTTY);
    }
}

ssize_t fake_write(int fd, const void* data, std::size_t size) {
    if (fd != FakeUinput::kFd || !fake->is_open) return refuse("write on a bad fd", EBADF);
    // A requested failure comes before the checks on state and size, and nothing is added to
    // events or writes.
    if (fake->write_errno) {
        errno = fake->write_errno;
        return -1;
    }
    if (!fake->created) return refuse("event written before UI_DEV_CREATE", EINVAL);
    // Only whole events are taken. Where input_event has 24 bytes, a size of 48 adds two events
    // and counts as one write, while 60 is refused.
    if (size % sizeof(input_event) != 0) return refuse("part of an event written", EINVAL);
    const auto* events = static_cast<const input_event*>(data);
    fake->events.insert(fake->events.end(), events, events + size / sizeof(input_event));
    fake->writes++;
    return static_cast<ssize_t>(size);
}

// Leaves created alone, so a close without a destroy shows as "close" with no "UI_DEV_DESTROY"
// before it in requests.
int fake_close(int fd) {
    if (fd != FakeUinput::kFd || !fake->is_open) return refuse("close of a bad fd", EBADF);
    fake->is_open = false;
    fake->requests.push_back("close");
    return 0;
}

constexpr UinputCalls kFakeCalls{fake_open, fake_ioctl, fake_write, fake_close};

} // namespace

FakeUinput::FakeUinput() {
    fake = this;
}

FakeUinput::~FakeUinput() {
    fake = nullptr;
}

const UinputCalls& FakeUinput::calls() {
    return kFakeCalls;
}

std::string FakeUinput::made() const {
    std::string out = path;
    // The mask strips the other flags, so O_WRONLY | O_NONBLOCK still reads as write-only.
    out += (flags & O_ACCMODE) == O_WRONLY ? " write-only" : " not write-only";
    out += flags & O_CLOEXEC ? " close-on-exec" : " inherited";
    // Tells the present state: after UI_DEV_DESTROY the line says "not created".
    out += created ? ", created: " : ", not created: ";
    char id[256];
    std::snprintf(
        id, sizeof id,
        "'%s' bus 0x%02x vendor 0x%04x product 0x%04x version %u, %u force-feedback effects",
        setup.name, setup.id.bustype, setup.id.vendor, setup.id.product, setup.id.version,
        setup.ff_effects_max);
    return out + id;
}

} // namespace platform
