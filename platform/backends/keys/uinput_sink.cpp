// The uinput sink: the virtual keyboard and one EV_KEY plus EV_SYN per key event.
#include "backends/keys/uinput_sink.h"

#include "backends/keys/key_table.h"

#include <linux/input-event-codes.h>
#include <linux/uinput.h>

#include <cerrno>

namespace platform {

namespace {

class UinputSink final : public KeySink {
  public:
    explicit UinputSink(std::unique_ptr<UinputDevice> device) : device_(std::move(device)) {}

    std::string describe() const override {
        return "uinput (the virtual keyboard \"Corvane game pad keys\")";
    }

    void key(const KeyEvent& event) override {
        const KeyMapping* m = find_key_mapping(event.vk);
        if (!m) {
            warn_dropped_key_once(event.vk, "has no Linux key");
            return;
        }
        // A key-up of a key that is not down is dropped by the kernel's input core. The key
        // and its SYN_REPORT go in one write: a reader never sees the one without the other.
        input_event events[2]{};
        events[0].type = EV_KEY;
        events[0].code = static_cast<__u16>(m->linux_code);
        events[0].value = event.down() ? 1 : 0;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        device_->write(events, 2);
    }

  private:
    std::unique_ptr<UinputDevice> device_;
};

// A keyboard, no more: every key of the key table.
int describe_keyboard(const UinputCalls& calls, int fd, const char*& what) {
    what = "UI_SET_EVBIT";
    if (calls.ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0 || calls.ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0)
        return errno;
    what = "UI_SET_KEYBIT";
    for (const KeyMapping& m : key_table()) {
        if (calls.ioctl(fd, UI_SET_KEYBIT, m.linux_code) < 0) return errno;
    }
    return 0;
}

} // namespace

std::unique_ptr<KeySink> make_uinput_sink(std::string& error, const UinputCalls& calls) {
    input_id id{};
    id.bustype = BUS_VIRTUAL;
    id.version = 1;
    std::unique_ptr<UinputDevice> device = UinputDevice::make(
        calls, "keys", "keyboard", kUinputDeviceName, id, describe_keyboard, error);
    if (!device) return nullptr;
    return std::make_unique<UinputSink>(std::move(device));
}

} // namespace platform
