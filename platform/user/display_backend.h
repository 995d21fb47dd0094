// The display family: where the composed 240 x 320 screen goes. The backend table's entry
// (backends().display) is a DisplayBackend; its default is headless: the screen surface the
// window system composes is the only framebuffer, and tests read it there. Only the SDL window
// uses SDL, and it loads the library itself when it is chosen. The rows
// (platform/backends/display/): `sdl` and `none`, the headless display.
#pragma once

#include "kernel/backend_rows.h"
#include "kernel/backends.h"

#include <windows.h>

#include <memory>
#include <string>

namespace platform {

struct Surface; // gdi/surface.h

inline constexpr int kScreenWidth = 240;
inline constexpr int kScreenHeight = 320;

// Contract: every member may be called from any thread; none blocks for long.
class DisplayBackend {
  public:
    virtual ~DisplayBackend() = default;
    // Called by the window system after each composition with the composed screen
    // (kScreenWidth x kScreenHeight) and the part of it that changed since the last call
    // (screen coordinates; the rest is as presented before). Copies those pixels and returns
    // at once; the caller may change the surface as soon as it returns.
    virtual void present(const Surface& screen, const RECT& changed) = 0;
    // The whole screen changed.
    void present(const Surface& screen) { present(screen, RECT{0, 0, kScreenWidth, kScreenHeight}); }
    // Whether the backend shows the frames it is given. When it does not (headless), the
    // window system composes the screen only when somebody reads it.
    virtual bool shows_frames() const { return true; }
    // The title of the foreground window (the window's caption, where there is one).
    virtual void set_title(const std::u16string& title) = 0;
    // The program's icon (with alpha); the pixels are copied.
    virtual void set_icon(const Surface& icon) = 0;
    // Brings the window forward on the desktop, as the program does on the handheld when a
    // second copy hands over to it: restored first when it is minimised and `restore` is set
    // (else a minimised window stays so), raised, and given the focus, through the requests
    // the desktop expects from the window's owner. Returns at once, the work done on the
    // backend's own thread. False when there is no window on the desktop (headless).
    virtual bool bring_to_front(bool restore) = 0;
    // What the display is, for the start-up line ("none (headless)", "sdl window, zoom 2").
    virtual std::string describe() const { return "a display"; }
};

// Where an SDL window's input goes. The default forwards to the window system
// (user/input_events.h): taps, keys and characters in screen coordinates, and a close request
// as WM_CLOSE posted to the foreground window. Called on the display's own thread.
class DisplayInput {
  public:
    virtual ~DisplayInput() = default;
    virtual void pointer(int x, int y, bool down) = 0;
    virtual void key(unsigned char vk, bool down) = 0;
    virtual void character(char16_t c) = 0;
    virtual void close_requested() = 0;
};
DisplayInput& window_system_input();

// The display family's rows, in the order `auto` tries them: sdl (only where $DISPLAY or
// $WAYLAND_DISPLAY is set; by name also on a video driver forced through SDL_VIDEODRIVER;
// the options' scale must be 1 to 8), none, the table's default. `auto` says in one line why
// a window it tried could not be made, and runs headless.
template <> DisplayBackend& default_backend<DisplayBackend>();
extern const BackendFamilyOf<DisplayBackend> display_family;

// Installs a display in the table for a scope (tests), restoring the previous one.
class ScopedDisplay : public ScopedBackend<DisplayBackend, &Backends::display> {
  public:
    explicit ScopedDisplay(DisplayBackend& display) : ScopedBackend(&display) {}
};

} // namespace platform
