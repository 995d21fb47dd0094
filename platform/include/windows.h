// The platform's main header: types, kernel, serial, keys, registry, resources, windows, GDI.
// The resource compiler includes it too (RC_INVOKED): then only the constants are seen.
// Each API area has its own header under win/, written by the folder that implements it.
#pragma once

#include "win/user_constants.h"

#ifndef RC_INVOKED
#include "win/types.h"
#include "win/kernel.h"
#include "win/input.h"
#include "win/comm.h"      // comm/
#include "win/registry.h"  // registry/
#include "win/resources.h" // resources/
#include "win/user.h"      // user/: windows, messages, timers, painting
#include "win/dialog.h"    // user/: dialogs and the built-in controls
#include "win/gdi.h"       // gdi/
#endif
