// The uinput sink: the virtual keyboard and one EV_KEY plus EV_SYN per key event.
#include "backends/keys/uinput_sink.h"

#include "backends/keys/key_table.h"
#include "kernel/clock.h"
#include "kernel/log.h"

#include <linux/input-event-codes.h>
#include <linux/input.h>
#include <linux/uinput.h>

#include <fcntl.h>
#include <sys/ioctl.h>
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

class UinputSink final : public KeySink {
  public:
    UinputSink(const UinputCalls& calls, int fd) : calls_(calls), fd_(fd) {}
    ~UinputSink() override {
        calls_.ioctl(fd_, UI_DEV_DESTROY, 0);
        calls_.close(fd_);
    }

    std::string describe() const override {
        return "uinput (the virtual keyboard \"Corvane game pad keys\")";
    }

    void key(const KeyEvent& event) override {
        const KeyMapping* m = find_key_mapping(event.vk);
        if (!m) {
            warn_dropped_key_once(event.vk, "has no Linux key");
            return;
        }
        // A key-up of a key that is not down is dropped by the kernel's input core.
        send(m->linux_code, event.down() ? 1 : 0);
    }

  private:
    // The key and its SYN_REPORT in one write: a reader never sees the one without the other.
    void send(unsigned code, int value) {
        input_event events[2]{};
        events[0].type = EV_KEY;
        events[0].code = static_cast<__u16>(code);
        events[0].value = value;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        ssize_t n;
        do {
            n = calls_.write(fd_, events, sizeof events);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof events) || write_failed_) return;
        write_failed_ = true;
        const char* why = n < 0 ? std::strerror(errno) : "short write";
        log_line(LogLevel::error, std::string("keys: writing to the uinput device failed: ") + why);
    }

    UinputCalls calls_; // a copy: the caller's table need not outlive the sink
    int fd_;
    bool write_failed_ = false; // said once; later failures are silent
};

// Describes and creates the keyboard on an open /dev/uinput; 0, or the errno of the request
// that failed, with `what` naming it.
int create_keyboard(const UinputCalls& calls, int fd, const char*& what) {
    what = "UI_SET_EVBIT";
    if (calls.ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0 || calls.ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0)
        return errno;
    what = "UI_SET_KEYBIT";
    for (const KeyMapping& m : key_table()) {
        if (calls.ioctl(fd, UI_SET_KEYBIT, m.linux_code) < 0) return errno;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.version = 1;
    std::strncpy(setup.name, kUinputDeviceName, sizeof setup.name - 1);
    what = "UI_DEV_SETUP";
    if (calls.ioctl(fd, UI_DEV_SETUP, reinterpret_cast<unsigned long>(&setup)) < 0) return errno;
    what = "UI_DEV_CREATE";
    if (calls.ioctl(fd, UI_DEV_CREATE, 0) < 0) return errno;
    return 0;
}

} // namespace

const UinputCalls& system_uinput_calls() {
    static const UinputCalls calls{system_open, system_ioctl, system_write, system_close};
    return calls;
}

// Fails cleanly (ENOENT, EACCES) when uinput is missing or closed to us.
std::unique_ptr<KeySink> make_uinput_sink(std::string& error, const UinputCalls& calls) {
    int fd = calls.open(kUinputPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot use ") + kUinputPath + ": " + std::strerror(errno) + " (" +
                kUinputHint + ")";
        return nullptr;
    }
    const char* what = "";
    if (int err = create_keyboard(calls, fd, what)) {
        error =
            std::string("cannot create the uinput keyboard: ") + what + ": " + std::strerror(err);
        calls.close(fd);
        return nullptr;
    }
    sleep_ms(kDeviceSettleMs);
    return std::make_unique<UinputSink>(calls, fd);
}

} // namespace platform
