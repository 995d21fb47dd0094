// The SDL2 window backend, the one user of SDL (loaded when this backend is chosen,
// sdl_library.h). Its own thread owns every SDL video call: it opens the window, waits for
// events (SDL_WaitEventTimeout, woken by SDL_PushEvent when a frame, title, icon or a request
// to come forward arrives), draws the latest frame scaled by an integer factor, and turns
// mouse and keyboard events into DisplayInput calls in screen coordinates.
#pragma once

#include "user/display_backend.h"
#include "backends/display/sdl_library.h"
#include "kernel/clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class SdlDisplay final : public DisplayBackend {
  public:
    // Opens the window; nullptr and `error` set when SDL video cannot start.
    static std::unique_ptr<SdlDisplay> open(int scale, DisplayInput& input, std::string& error);
    ~SdlDisplay() override;

    using DisplayBackend::present;
    void present(const Surface& screen, const RECT& changed) override;
    void set_title(const std::u16string& title) override;
    void set_icon(const Surface& icon) override;
    bool bring_to_front(bool restore) override;
    std::string describe() const override {
        return "sdl (a window, zoomed " + std::to_string(scale_) + "x)";
    }

    int scale() const { return scale_; }
    // The X11 window id (0 under other video drivers), for tests that read the window back.
    unsigned long x11_window() const { return x11_window_; }
    // Waits until at least n presented frames are on the window; false at the time-out.
    bool wait_frames_shown(std::uint64_t n, std::int64_t timeout_ms);
    // The rectangles of the screen (screen coordinates) each drawing of the window updated,
    // oldest first, since the last call; for tests of what a change costs.
    std::vector<RECT> take_drawn();

  private:
    SdlDisplay(const SdlLibrary& sdl, int scale, DisplayInput& input)
        : sdl_(sdl), scale_(scale), input_(input) {}
    void run(std::string* error, bool* started);
    bool start(std::string& error);
    void wake();
    // Draws what changed in the latest frame (everything when `whole`) onto the window.
    void draw_frame(SDL_Window* window, bool whole);
    void handle(const SDL_Event& e);
    void come_forward(SDL_Window* window, bool restore);

    const SdlLibrary& sdl_;
    const int scale_;
    DisplayInput& input_;
    std::thread thread_;
    Uint32 wake_event_ = 0;
    unsigned long x11_window_ = 0;
    void* x11_display_ = nullptr; // SDL's connection (Display*), used on the display thread
    std::atomic<bool> wake_pending_{false};

    std::mutex mutex_;
    ClockCondition changed_;
    bool stop_ = false;
    bool start_done_ = false;
    std::vector<std::uint32_t> frame_ = std::vector<std::uint32_t>(
        static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0xFFFFFFFFu); // ARGB8888, latest
    RECT frame_dirty_{};               // what changed in frame_ since it was last drawn
    std::vector<RECT> drawn_;          // what the last drawings put on the window (tests)
    SDL_Surface* window_surface_ = nullptr; // drawn into last; display thread only
    std::uint64_t frames_presented_ = 0;
    std::uint64_t frames_shown_ = 0;
    std::optional<std::u16string> title_;
    std::optional<std::vector<std::uint32_t>> icon_;
    int icon_w_ = 0, icon_h_ = 0;
    std::optional<bool> forward_; // a request to come forward; true: restore too
};

// SDL key to the platform's virtual-key code, 0 when the key is not one the dialogs use.
unsigned char vk_of_sdl_key(int sdl_keycode);

// An SDL2 window of kScreenWidth*scale x kScreenHeight*scale with its own thread, or nullptr
// and `error` set when the SDL2 library cannot be loaded or its video cannot start. `input`
// must outlive the backend.
std::unique_ptr<DisplayBackend> make_sdl_display(int scale, DisplayInput& input,
                                                 std::string& error);

} // namespace platform
