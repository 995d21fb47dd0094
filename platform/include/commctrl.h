// Common controls: image lists, and the toolbar values of the shell's menu-bar definition.
// The resource compiler includes it too (RC_INVOKED): then only the constants are seen.
#pragma once

#include <windows.h>

#include "win/commctrl_constants.h"

#ifndef RC_INVOKED
#include "win/commctrl_api.h"
#endif
