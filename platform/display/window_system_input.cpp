// The SDL window's input, handed to the window system.
#include "display/display_backend.h"

#include <windows.h>

#if __has_include("user/input_events.h")
#include "user/input_events.h"
#define CORVANE_HAVE_INPUT_EVENTS 1
#endif

namespace platform {

namespace {

class WindowSystemInput final : public DisplayInput {
  public:
#ifdef CORVANE_HAVE_INPUT_EVENTS
    void pointer(int x, int y, bool down) override {
        inject_pointer(x, y, down);
    }
    void key(unsigned char vk, bool down) override {
        inject_key(vk, down);
    }
    void character(char16_t c) override {
        inject_char(c);
    }
#else
    void pointer(int, int, bool) override {}
    void key(unsigned char, bool) override {}
    void character(char16_t) override {}
#endif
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

std::unique_ptr<DisplayBackend> display_choose(const std::string& mode, int scale,
                                               std::string& error) {
    return display_choose(mode, scale, window_system_input(), error);
}

} // namespace platform
