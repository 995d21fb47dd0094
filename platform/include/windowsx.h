// The window system's helper macros: a mouse message's coordinates, signed (a point left of or
// above the window has negative ones).
#pragma once

#include <windows.h>

#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
