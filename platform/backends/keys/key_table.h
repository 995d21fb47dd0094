// The one table from the handheld's virtual-key codes to Linux key codes (uinput) and the
// matching X keysyms (XTest). README.md lists it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

namespace platform {

struct KeyMapping {
    BYTE vk;
    std::uint16_t linux_code; // KEY_* of <linux/input-event-codes.h>
    // The code's X keysym: what the usual X keymap puts on that Linux key, or, where it puts
    // nothing there, what the XTest sink binds to it for the run (F19, F24, KP_Separator).
    // Where the usual keymap has another symbol on the key (KEY_KPCOMMA: KP_Decimal, KEY_F13:
    // XF86Tools, ...), X programs get that one, as they do from uinput, and this is the code's
    // name only.
    std::uint32_t keysym;
    const char* linux_name;   // "KEY_RIGHT"
    const char* keysym_macro; // "XK_Right", "XF86XK_Launch1": see keysym_name()
};

// Every mapped code, in ascending VK order.
std::span<const KeyMapping> key_table();

// The mapping of one code, or nullptr when the code is not mapped.
const KeyMapping* find_key_mapping(BYTE vk);

// The keysym's name as X spells it ("Right", "space", "XF86Launch1"): its macro name without
// the "XK_" of the header.
std::string keysym_name(const KeyMapping& m);

// Logs "keys: key code 0x.. has no Linux key; its events are dropped" (or the given reason),
// an error, the first time it is called for a code; later calls for the same code say
// nothing. Safe from any thread.
void warn_dropped_key_once(BYTE vk, const char* reason);

// Forgets which codes were reported (tests).
void forget_dropped_key_warnings();

} // namespace platform
