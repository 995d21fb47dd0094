// The platform's main header: types, kernel, serial, keys, registry, resources, windows, GDI.
// The resource compiler includes it too (RC_INVOKED): then only the constants are seen.
// Each API area has its own header under win/, written by the folder that implements it.
#pragma once

#include "win/user_constants.h"

#ifndef RC_INVOKED
#include "win/types.h"
#include "win/kernel.h"
#include "win/input.h"
#if __has_include("win/comm.h")
#include "win/comm.h" // comm/
#endif
#if __has_include("win/registry.h")
#include "win/registry.h" // registry/
#endif
#if __has_include("win/resources.h")
#include "win/resources.h" // resources/
#endif
#if __has_include("win/user.h")
#include "win/user.h" // user/: windows, messages, timers, painting
#endif
#if __has_include("win/dialog.h")
#include "win/dialog.h" // user/: dialogs and the built-in controls
#endif
#if __has_include("win/gdi.h")
#include "win/gdi.h" // gdi/
#endif
#endif
