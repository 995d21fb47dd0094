// Common controls: image lists.
#pragma once

#include <windows.h>

#ifndef RC_INVOKED
#include "win/commctrl_api.h"
#endif
