// The headless display and the start-up code's choice of display.
#include "display/display_backend.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// Chooses the display for a mode word and supplies the one that draws nothing. With auto, an
// unreachable display or a failed SDL start ends in the headless display; with sdl, the failure
// goes back to the caller as null and a reason.
class HeadlessDisplay final : public DisplayBackend {
  public:
    // The composed screen is the framebuffer: nothing to copy.
    void present(const Surface&, const RECT&) override {}
    bool shows_frames() const override { return false; }
    void set_title(const std::u16string&) override {}
    void set_icon(const Surface&) override {}
};

// A variable set to an empty string counts as unset.
bool display_reachable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

std::unique_ptr<DisplayBackend> make_headless_display() {
    return std::make_unique<HeadlessDisplay>();
}

std::unique_ptr<DisplayBackend> display_choose(const std::string& mode, int scale,
                                               DisplayInput& input, std::string& error) {
    if (mode != "auto" && mode != "sdl" && mode != "none") {
        error = "unknown display '" + mode + "' (auto, sdl or none)";
        return nullptr;
    }
    // Checked before the mode is acted on, so a bad scale fails even for none.
    if (scale < 1 || scale > 8) {
        error = "display scale must be 1 to 8, not " + std::to_string(scale);
        return nullptr;
    }
    if (mode == "none") return make_headless_display();
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    bool forced_driver = driver && *driver;
    // A driver forced through SDL_VIDEODRIVER matters only to sdl; auto goes headless without a
    // reachable display, whatever that variable holds.
    if (mode == "auto" && !display_reachable()) return make_headless_display();
    if (mode == "sdl" && !display_reachable() && !forced_driver) {
        error = "no display for the SDL window ($DISPLAY and $WAYLAND_DISPLAY are unset)";
        return nullptr;
    }
    std::string why;
    auto sdl = make_sdl_display(scale, input, why);
    if (sdl) return sdl;
    if (mode == "sdl") {
        error = why;
        return nullptr;
    }
    // This path succeeds and leaves error alone, so standard error is where the reason appears.
    std::fprintf(stderr, "corvane: %s; running without a window\n", why.c_str());
    return make_headless_display();
}

} // namespace platform
