// Plain #define constants, safe for the resource compiler: styles, messages, ids.
// Each API area may add its own constants file; this one holds what is shared.
#pragma once

#if __has_include("win/user_constants.h")
#include "win/user_constants.h"
#endif
