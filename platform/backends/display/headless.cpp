// The headless display, and the display family's rows and the start-up code's choice among
// them.
#include "backends/display/sdl_display.h"
#include "kernel/backends.h"
#include "kernel/log.h"
#include "user/display_backend.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

class HeadlessDisplay final : public DisplayBackend {
  public:
    // The composed screen is the framebuffer: nothing to copy, and nothing to compose for.
    void present(const Surface&, const RECT&) override {}
    bool shows_frames() const override { return false; }
    void set_title(const std::u16string&) override {}
    void set_icon(const Surface&) override {}
    bool bring_to_front(bool) override { return false; }
    std::string describe() const override { return "none (headless)"; }
};

bool display_reachable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// `auto` opens a window only where a desktop is; a window asked for by name also opens on a
// video driver forced through SDL_VIDEODRIVER (offscreen, KMS/DRM).
bool sdl_can_run(const BackendOptions& options, std::string& why) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    bool forced_driver = driver && *driver;
    if (display_reachable() || (!options.automatic && forced_driver)) return true;
    why = "no display for the SDL window ($DISPLAY and $WAYLAND_DISPLAY are unset)";
    return false;
}

Created<DisplayBackend> create_sdl(const BackendOptions& options) {
    std::string error;
    DisplayInput& input = options.display_input ? *options.display_input : window_system_input();
    std::unique_ptr<DisplayBackend> sdl = make_sdl_display(options.scale, input, error);
    if (!sdl) return Created<DisplayBackend>::failed(error);
    return {std::move(sdl), {}};
}

const BackendRow<DisplayBackend> kDisplayRows[] = {
    {"sdl", "an SDL2 window showing the screen, zoomed", sdl_can_run, create_sdl},
    {"none", "headless: the screen is drawn in memory only", always_runs,
     [](const BackendOptions&) {
         return Created<DisplayBackend>{std::make_unique<HeadlessDisplay>(), {}};
     }},
};

bool install_display(const std::string& value, const BackendOptions& options, std::string& error) {
    DisplayInput& input = options.display_input ? *options.display_input : window_system_input();
    std::unique_ptr<DisplayBackend> display = display_choose(value, options.scale, input, error);
    return install_backend(Created<DisplayBackend>{std::move(display), error}, backends().display,
                           error);
}

} // namespace

BackendRows<DisplayBackend> display_backend_rows() {
    return kDisplayRows;
}

const BackendFamily display_family{"display", install_display};

std::unique_ptr<DisplayBackend> display_choose(const std::string& mode, int scale,
                                               DisplayInput& input, std::string& error) {
    if (mode != "auto" && mode != "sdl" && mode != "none") {
        error = "unknown display '" + mode + "' (auto, sdl or none)";
        return nullptr;
    }
    if (scale < 1 || scale > 8) {
        error = "display scale must be 1 to 8, not " + std::to_string(scale);
        return nullptr;
    }
    BackendOptions options;
    options.scale = scale;
    options.display_input = &input;
    if (mode != "auto") {
        Created<DisplayBackend> made =
            create_backend(*find_backend_row<DisplayBackend>(kDisplayRows, mode), options);
        if (!made.backend) error = made.error;
        return std::move(made.backend);
    }
    AutoChoice<DisplayBackend> choice = create_first_backend<DisplayBackend>(kDisplayRows, options);
    // A window that could not be made is worth a line; no desktop to show it on is not.
    for (const auto& passed : choice.passed_over)
        if (passed.tried) log_line(LogLevel::error, passed.why + "; running without a window");
    return std::move(choice.backend);
}

std::unique_ptr<DisplayBackend> display_choose(const std::string& mode, int scale,
                                               std::string& error) {
    return display_choose(mode, scale, window_system_input(), error);
}

} // namespace platform
