// Test-only: the handheld shell's header under its own name; the declarations are in
// ../pocketpc_shim.h.
#pragma once

#define POCKETPC_SHIM_SHELL
#include "../pocketpc_shim.h"
