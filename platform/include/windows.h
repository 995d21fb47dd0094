// The platform's main header: types, kernel, serial, keys, registry, windows and GDI.
// The resource compiler includes it too (RC_INVOKED): then only the constants are seen.
#pragma once

#include "win/constants.h"

#ifndef RC_INVOKED
#include "win/types.h"
#include "win/kernel.h"
#include "win/input.h"
#if __has_include("win/comm.h")
#include "win/comm.h"
#endif
#if __has_include("win/registry.h")
#include "win/registry.h"
#endif
#if __has_include("win/resources.h")
#include "win/resources.h"
#endif
#if __has_include("win/user.h")
#include "win/user.h"
#endif
#if __has_include("win/gdi.h")
#include "win/gdi.h"
#endif
#endif
