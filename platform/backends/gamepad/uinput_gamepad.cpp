// The uinput game pad: the joystick, and per report the axes and buttons that changed.
#include "backends/gamepad/uinput_gamepad.h"

#include "kernel/clock.h"

#include <linux/input-event-codes.h>
#include <linux/uinput.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

constexpr int kButtonCount = 10;

// The pad's range, as it decodes it; ABS_Y is that range negated.
constexpr int kPadMin = -64;
constexpr int kPadMax = 63;

// The pad is a serial device with no maker's ids of its own to give: bus RS232, as it is,
// and no vendor id (0), since any number we took would be some real maker's in the USB
// registry that SDL and Steam key their mappings by. With no vendor, SDL makes the
// device's identity from its name, which is ours alone. Product 1 and version 1 are this
// first layout's.
constexpr input_id kGamepadId = {BUS_RS232, 0x0000, 0x0001, 0x0001};

// When the device goes, evdev drops whatever its readers have not read yet: a game would
// miss the centred report sent just before. A game reads its input once a frame, so this
// is several frames of time; waited only when the last report changed something.
constexpr std::int64_t kLastReportReadMs = 100;

class UinputGamepad final : public GamepadBackend {
  public:
    explicit UinputGamepad(std::unique_ptr<UinputDevice> device) : device_(std::move(device)) {}

    std::string describe() const override { return "uinput (the joystick \"Corvane game pad\")"; }

    void report(const GamepadReport& state) override {
        if (!device_) return;
        int x = std::clamp(state.x, kPadMin, kPadMax);
        int y = -std::clamp(state.y, kPadMin, kPadMax);
        // At most both axes, every button and the SYN_REPORT.
        input_event events[2 + kButtonCount + 1]{};
        std::size_t n = 0;
        auto add = [&](unsigned type, unsigned code, int value) {
            events[n].type = static_cast<__u16>(type);
            events[n].code = static_cast<__u16>(code);
            events[n].value = value;
            n++;
        };
        if (x != x_) add(EV_ABS, ABS_X, x);
        if (y != y_) add(EV_ABS, ABS_Y, y);
        for (int i = 0; i < kButtonCount; i++) {
            DWORD bit = 1u << i;
            if ((state.buttons & bit) != (buttons_ & bit))
                add(EV_KEY, kGamepadButtonCodes[i], state.buttons & bit ? 1 : 0);
        }
        last_wrote_ = false;
        if (n == 0) return; // nothing changed: the kernel would drop repeats anyway
        add(EV_SYN, SYN_REPORT, 0);
        // What did not reach the kernel is still to send: the next report tries again.
        if (!device_->write(events, n)) return;
        last_wrote_ = true;
        x_ = x;
        y_ = y;
        buttons_ = state.buttons & ((1u << kButtonCount) - 1);
    }

    void ended() override {
        if (device_ && last_wrote_) sleep_ms(kLastReportReadMs);
        device_.reset(); // UI_DEV_DESTROY: the joystick goes
    }

  private:
    std::unique_ptr<UinputDevice> device_;
    // What the kernel holds: the device starts centred with every button up.
    int x_ = 0;
    int y_ = 0;
    DWORD buttons_ = 0;
    bool last_wrote_ = false; // the last report reached the kernel with a change
};

int set_axis(const UinputCalls& calls, int fd, unsigned code, int minimum, int maximum) {
    uinput_abs_setup axis{};
    axis.code = static_cast<__u16>(code);
    axis.absinfo.minimum = minimum;
    axis.absinfo.maximum = maximum;
    axis.absinfo.fuzz = 0; // the pad's steps are few and exact: none to smooth away
    axis.absinfo.flat = kGamepadFlat;
    if (calls.ioctl(fd, UI_SET_ABSBIT, code) < 0) return errno;
    if (calls.ioctl(fd, UI_ABS_SETUP, reinterpret_cast<unsigned long>(&axis)) < 0) return errno;
    return 0;
}

// A joystick, no more: two axes and ten buttons, no keyboard key.
int describe_gamepad(const UinputCalls& calls, int fd, const char*& what) {
    what = "UI_SET_EVBIT";
    for (unsigned type : {EV_SYN, EV_KEY, EV_ABS})
        if (calls.ioctl(fd, UI_SET_EVBIT, type) < 0) return errno;
    what = "UI_SET_KEYBIT";
    for (unsigned code : kGamepadButtonCodes)
        if (calls.ioctl(fd, UI_SET_KEYBIT, code) < 0) return errno;
    what = "UI_ABS_SETUP";
    if (int err = set_axis(calls, fd, ABS_X, kPadMin, kPadMax)) return err;
    return set_axis(calls, fd, ABS_Y, -kPadMax, -kPadMin);
}

} // namespace

std::unique_ptr<GamepadBackend> make_uinput_gamepad(std::string& error, const UinputCalls& calls) {
    std::unique_ptr<UinputDevice> device = UinputDevice::make(
        calls, "gamepad", "game pad", kUinputGamepadName, kGamepadId, describe_gamepad, error);
    if (!device) return nullptr;
    return std::make_unique<UinputGamepad>(std::move(device));
}

} // namespace platform
