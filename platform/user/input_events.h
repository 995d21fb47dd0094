// Input into the window system, the only way in for both the SDL window and the automation
// API. Thread-safe; each call queues the message for the thread of the window it goes to and
// returns at once.
#pragma once

#include <windows.h>

namespace platform {

// The pointer (a finger on the touch screen) at a screen point, down or up. A change of
// `down` is WM_LBUTTONDOWN / WM_LBUTTONUP, otherwise WM_MOUSEMOVE, to the capture window or
// else the deepest visible window under the point (client coordinates). A press on an
// inactive top-level window that has no owner activates it. The navigation bar's "ok"
// button takes its own taps.
void inject_pointer(int x, int y, bool down);
// A key going down or up: WM_KEYDOWN / WM_KEYUP to the focus window (else the active one).
void inject_key(BYTE vk, bool down);
// A typed character: WM_CHAR to the focus window (else the active one).
void inject_char(char16_t c);

} // namespace platform
