// The display family's rows: the SDL window and the headless display, the table's default.
#include "backends/display/headless.h"
#include "backends/display/sdl_display.h"
#include "kernel/log.h"
#include "user/display_backend.h"

#include <cstdlib>

namespace platform {

namespace {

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
    if (options.scale < 1 || options.scale > 8)
        return Created<DisplayBackend>::failed("display scale must be 1 to 8, not " +
                                               std::to_string(options.scale));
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

// A window that could not be made is worth a line; no desktop to show it on is not.
void say_what_auto_passed_over(const BackendChoice<DisplayBackend>& choice) {
    for (const auto& passed : choice.passed_over)
        if (passed.tried) log_line(LogLevel::error, passed.why + "; running without a window");
}

} // namespace

const BackendFamilyOf<DisplayBackend> display_family{
    "display", kDisplayRows, &Backends::display, {.report_auto = say_what_auto_passed_over}};

template <> DisplayBackend& default_backend<DisplayBackend>() {
    static DisplayBackend* headless = display_family.make_row("none");
    return *headless;
}

} // namespace platform
