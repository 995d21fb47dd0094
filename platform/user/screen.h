// The composed 240 x 320 screen: the navigation bar over the top-level windows' surfaces.
#pragma once

#include <windows.h>

namespace platform {

struct Surface; // gdi/surface.h

// The composed screen (240 x 320), brought up to date with every finished paint first. Held
// locked until unlock_screen(): read it, do not keep the pointer.
const Surface* lock_screen();
void unlock_screen();

// Shows or hides the "ok" button on the navigation bar while top_level is the foreground
// window. A tap on it posts WM_COMMAND (IDOK, BN_CLICKED) to that window.
void set_nav_ok_button(HWND top_level, bool shown);

// The foreground (active) top-level window, or null.
HWND foreground_window();

// Geometry of the navigation bar, screen coordinates.
inline constexpr RECT kNavBarRect{0, 0, 240, 26};
inline constexpr RECT kNavOkRect{204, 4, 236, 22};

} // namespace platform
