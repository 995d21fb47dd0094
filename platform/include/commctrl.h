// Common controls: image lists.
#pragma once

#include <windows.h>

#if !defined(RC_INVOKED) && __has_include("win/commctrl_api.h")
#include "win/commctrl_api.h"
#endif
