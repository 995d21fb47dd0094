// The uinput sink: the virtual keyboard and one EV_KEY plus EV_SYN per key event.
#include "backends/keys/uinput_sink.h"

#include "backends/keys/key_table.h"
#include "kernel/clock.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>

#include <cstring>

namespace platform {

namespace {

// Time the desktop needs to open a new input device; events sent sooner are lost.
constexpr std::int64_t kDeviceSettleMs = 200;

class UinputSink final : public KeySink {
  public:
    UinputSink(libevdev* description, libevdev_uinput* device)
        : description_(description), device_(device) {}
    ~UinputSink() override {
        libevdev_uinput_destroy(device_);
        libevdev_free(description_);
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
    void send(unsigned code, int value) {
        int err = libevdev_uinput_write_event(device_, EV_KEY, code, value);
        if (err == 0) err = libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0);
        if (err < 0 && !write_failed_) {
            write_failed_ = true;
            std::fprintf(stderr, "corvane: keys: writing to the uinput device failed: %s\n",
                         std::strerror(-err));
            std::fflush(stderr);
        }
    }

    libevdev* description_;
    libevdev_uinput* device_;
    bool write_failed_ = false;
};

} // namespace

libevdev* make_keyboard_description() {
    libevdev* dev = libevdev_new();
    if (!dev) return nullptr;
    libevdev_set_name(dev, "Corvane game pad keys");
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    libevdev_set_id_version(dev, 1);
    libevdev_enable_event_type(dev, EV_SYN);
    libevdev_enable_event_type(dev, EV_KEY);
    for (const KeyMapping& m : key_table()) {
        libevdev_enable_event_code(dev, EV_KEY, m.linux_code, nullptr);
    }
    return dev;
}

// Creates the keyboard; fails cleanly (ENOENT, EACCES) when uinput is missing or closed to us.
std::unique_ptr<KeySink> make_uinput_sink(std::string& error) {
    libevdev* dev = make_keyboard_description();
    if (!dev) {
        error = "cannot describe the uinput keyboard: out of memory";
        return nullptr;
    }
    libevdev_uinput* ui = nullptr;
    int err = libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &ui);
    if (err < 0) {
        error = std::string("cannot use /dev/uinput: ") + std::strerror(-err);
        libevdev_free(dev);
        return nullptr;
    }
    sleep_ms(kDeviceSettleMs);
    return std::make_unique<UinputSink>(dev, ui);
}

} // namespace platform
