// The display-input adapter: what the SDL window receives (taps, keys, characters, a close
// request), handed to the window system as the handheld's own input.
#include "user/display_backend.h"
#include "user/input_events.h"

#include <windows.h>

namespace platform {

namespace {

class WindowSystemInput final : public DisplayInput {
  public:
    void pointer(int x, int y, bool down) override { inject_pointer(x, y, down); }
    void key(unsigned char vk, bool down) override { inject_key(vk, down); }
    void character(char16_t c) override { inject_char(c); }
    // Closing the window asks the program to close, as the handheld's close button would.
    void close_requested() override {
        if (HWND top = GetForegroundWindow()) PostMessageW(top, WM_CLOSE, 0, 0);
    }
};

} // namespace

DisplayInput& window_system_input() {
    static WindowSystemInput* input = new WindowSystemInput;
    return *input;
}

} // namespace platform
