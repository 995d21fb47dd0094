// The virtual-key table. Letters, digits, function keys, editing keys, the numeric pad and the
// modifiers are the keys of the same name. The handheld's hardware buttons are 0x86 (its
// action key, which shares the number of F23) and the application keys 0xC1-0xCF; they become
// keys that a game can bind and that desktops leave alone: the Linux program keys and the
// function keys that the X keymap turns into XF86Launch1-9 (F14-F18), then F19, F24 and the
// rarely used keys of the numeric pad. F13 and F20-F23 are avoided there because desktops act
// on them (XF86Tools, microphone mute, touchpad on/off).
#include "backends/keys/key_table.h"
#include "kernel/log.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <array>
#include <cstdio>

namespace platform {

namespace {

// Maps virtual-key codes to Linux input key codes and X keysyms. kTable holds the rows in
// ascending code order, and make_index turns it into kIndex at compile time, so find_key_mapping
// needs one array read instead of a search. keysym_name works from the macro names that MAP stores
// as text beside the numbers. The warned flags are the only state that changes at run time:
// warn_dropped_key_once sets them and forget_dropped_key_warnings clears them.
#define MAP(vk, key, sym)                                                                          \
    KeyMapping {                                                                                   \
        vk, key, sym, #key, #sym                                                                   \
    }

// A new row goes at the place its code gives it, or the build stops. Codes are unique but targets
// are not: 0x10 and 0xA0 both give the left Shift, and 0x7D and 0xC4 share KEY_F14 with different
// keysyms, so a key code alone does not lead back to one row.
constexpr KeyMapping kTable[] = {
    MAP(0x08, KEY_BACKSPACE, XK_BackSpace),
    MAP(0x09, KEY_TAB, XK_Tab),
    MAP(0x0C, KEY_KP5, XK_KP_Begin), // Clear: the middle of the numeric pad
    MAP(0x0D, KEY_ENTER, XK_Return),
    MAP(0x10, KEY_LEFTSHIFT, XK_Shift_L),
    MAP(0x11, KEY_LEFTCTRL, XK_Control_L),
    MAP(0x12, KEY_LEFTALT, XK_Alt_L),
    MAP(0x13, KEY_PAUSE, XK_Pause),
    MAP(0x14, KEY_CAPSLOCK, XK_Caps_Lock),
    MAP(0x1B, KEY_ESC, XK_Escape),
    MAP(0x20, KEY_SPACE, XK_space),
    MAP(0x21, KEY_PAGEUP, XK_Prior),
    MAP(0x22, KEY_PAGEDOWN, XK_Next),
    MAP(0x23, KEY_END, XK_End),
    MAP(0x24, KEY_HOME, XK_Home),
    MAP(0x25, KEY_LEFT, XK_Left),
    MAP(0x26, KEY_UP, XK_Up),
    MAP(0x27, KEY_RIGHT, XK_Right),
    MAP(0x28, KEY_DOWN, XK_Down),
    MAP(0x2C, KEY_SYSRQ, XK_Print),
    MAP(0x2D, KEY_INSERT, XK_Insert),
    MAP(0x2E, KEY_DELETE, XK_Delete),
    MAP(0x2F, KEY_HELP, XK_Help),
    MAP(0x30, KEY_0, XK_0),
    MAP(0x31, KEY_1, XK_1),
    MAP(0x32, KEY_2, XK_2),
    MAP(0x33, KEY_3, XK_3),
    MAP(0x34, KEY_4, XK_4),
    MAP(0x35, KEY_5, XK_5),
    MAP(0x36, KEY_6, XK_6),
    MAP(0x37, KEY_7, XK_7),
    MAP(0x38, KEY_8, XK_8),
    MAP(0x39, KEY_9, XK_9),
    MAP(0x41, KEY_A, XK_a),
    MAP(0x42, KEY_B, XK_b),
    MAP(0x43, KEY_C, XK_c),
    MAP(0x44, KEY_D, XK_d),
    MAP(0x45, KEY_E, XK_e),
    MAP(0x46, KEY_F, XK_f),
    MAP(0x47, KEY_G, XK_g),
    MAP(0x48, KEY_H, XK_h),
    MAP(0x49, KEY_I, XK_i),
    MAP(0x4A, KEY_J, XK_j),
    MAP(0x4B, KEY_K, XK_k),
    MAP(0x4C, KEY_L, XK_l),
    MAP(0x4D, KEY_M, XK_m),
    MAP(0x4E, KEY_N, XK_n),
    MAP(0x4F, KEY_O, XK_o),
    MAP(0x50, KEY_P, XK_p),
    MAP(0x51, KEY_Q, XK_q),
    MAP(0x52, KEY_R, XK_r),
    MAP(0x53, KEY_S, XK_s),
    MAP(0x54, KEY_T, XK_t),
    MAP(0x55, KEY_U, XK_u),
    MAP(0x56, KEY_V, XK_v),
    MAP(0x57, KEY_W, XK_w),
    MAP(0x58, KEY_X, XK_x),
    MAP(0x59, KEY_Y, XK_y),
    MAP(0x5A, KEY_Z, XK_z),
    MAP(0x5B, KEY_LEFTMETA, XK_Super_L),
    MAP(0x5C, KEY_RIGHTMETA, XK_Super_R),
    MAP(0x5D, KEY_COMPOSE, XK_Menu),
    MAP(0x60, KEY_KP0, XK_KP_0),
    MAP(0x61, KEY_KP1, XK_KP_1),
    MAP(0x62, KEY_KP2, XK_KP_2),
    MAP(0x63, KEY_KP3, XK_KP_3),
    MAP(0x64, KEY_KP4, XK_KP_4),
    MAP(0x65, KEY_KP5, XK_KP_5),
    MAP(0x66, KEY_KP6, XK_KP_6),
    MAP(0x67, KEY_KP7, XK_KP_7),
    MAP(0x68, KEY_KP8, XK_KP_8),
    MAP(0x69, KEY_KP9, XK_KP_9),
    MAP(0x6A, KEY_KPASTERISK, XK_KP_Multiply),
    MAP(0x6B, KEY_KPPLUS, XK_KP_Add),
    MAP(0x6C, KEY_KPCOMMA, XK_KP_Separator),
    MAP(0x6D, KEY_KPMINUS, XK_KP_Subtract),
    MAP(0x6E, KEY_KPDOT, XK_KP_Decimal),
    MAP(0x6F, KEY_KPSLASH, XK_KP_Divide),
    MAP(0x70, KEY_F1, XK_F1),
    MAP(0x71, KEY_F2, XK_F2),
    MAP(0x72, KEY_F3, XK_F3),
    MAP(0x73, KEY_F4, XK_F4),
    MAP(0x74, KEY_F5, XK_F5),
    MAP(0x75, KEY_F6, XK_F6),
    MAP(0x76, KEY_F7, XK_F7),
    MAP(0x77, KEY_F8, XK_F8),
    MAP(0x78, KEY_F9, XK_F9),
    MAP(0x79, KEY_F10, XK_F10),
    MAP(0x7A, KEY_F11, XK_F11),
    MAP(0x7B, KEY_F12, XK_F12),
    MAP(0x7C, KEY_F13, XK_F13),
    MAP(0x7D, KEY_F14, XK_F14),
    MAP(0x7E, KEY_F15, XK_F15),
    MAP(0x7F, KEY_F16, XK_F16),
    MAP(0x80, KEY_F17, XK_F17),
    MAP(0x81, KEY_F18, XK_F18),
    MAP(0x82, KEY_F19, XK_F19),
    MAP(0x83, KEY_F20, XK_F20),
    MAP(0x84, KEY_F21, XK_F21),
    MAP(0x85, KEY_F22, XK_F22),
    MAP(0x86, KEY_PROG1, XF86XK_Launch1), // the action key, not F23
    MAP(0x87, KEY_F24, XK_F24),
    MAP(0x90, KEY_NUMLOCK, XK_Num_Lock),
    MAP(0x91, KEY_SCROLLLOCK, XK_Scroll_Lock),
    MAP(0xA0, KEY_LEFTSHIFT, XK_Shift_L),
    MAP(0xA1, KEY_RIGHTSHIFT, XK_Shift_R),
    MAP(0xA2, KEY_LEFTCTRL, XK_Control_L),
    MAP(0xA3, KEY_RIGHTCTRL, XK_Control_R),
    MAP(0xA4, KEY_LEFTALT, XK_Alt_L),
    MAP(0xA5, KEY_RIGHTALT, XK_Alt_R),
    // Punctuation at the places of a US keyboard.
    MAP(0xBA, KEY_SEMICOLON, XK_semicolon),
    MAP(0xBB, KEY_EQUAL, XK_equal),
    MAP(0xBC, KEY_COMMA, XK_comma),
    MAP(0xBD, KEY_MINUS, XK_minus),
    MAP(0xBE, KEY_DOT, XK_period),
    MAP(0xBF, KEY_SLASH, XK_slash),
    MAP(0xC0, KEY_GRAVE, XK_grave),
    // The application keys.
    MAP(0xC1, KEY_PROG2, XF86XK_Launch2),
    MAP(0xC2, KEY_PROG3, XF86XK_Launch3),
    MAP(0xC3, KEY_PROG4, XF86XK_Launch4),
    MAP(0xC4, KEY_F14, XF86XK_Launch5),
    MAP(0xC5, KEY_F15, XF86XK_Launch6),
    MAP(0xC6, KEY_F16, XF86XK_Launch7),
    MAP(0xC7, KEY_F17, XF86XK_Launch8),
    MAP(0xC8, KEY_F18, XF86XK_Launch9),
    MAP(0xC9, KEY_F19, XK_F19),
    MAP(0xCA, KEY_F24, XK_F24),
    MAP(0xCB, KEY_KPEQUAL, XK_KP_Equal),
    MAP(0xCC, KEY_KPPLUSMINUS, XK_plusminus),
    MAP(0xCD, KEY_KPLEFTPAREN, XK_parenleft),
    MAP(0xCE, KEY_KPRIGHTPAREN, XK_parenright),
    MAP(0xCF, KEY_KPJPCOMMA, XK_KP_Separator),
    MAP(0xDB, KEY_LEFTBRACE, XK_bracketleft),
    MAP(0xDC, KEY_BACKSLASH, XK_backslash),
    MAP(0xDD, KEY_RIGHTBRACE, XK_bracketright),
    MAP(0xDE, KEY_APOSTROPHE, XK_apostrophe),
};

#undef MAP

// Compares each row with the one before it; the test is >= so that a repeated code fails as well
// as one out of order.
constexpr bool table_is_sorted() {
    for (std::size_t i = 1; i < std::size(kTable); ++i) {
        if (kTable[i - 1].vk >= kTable[i].vk) return false;
    }
    return true;
}
// Without this check a duplicate code would still compile, and make_index would quietly keep the
// later row.
static_assert(table_is_sorted(), "one row per code, in ascending order");

// Inverts the table: the entry at a code is the position of its row, or -1 when it has none. The
// first rows are 0x08, 0x09 and 0x0C, so those entries become 0, 1 and 2, while 0x0A and 0x0B stay
// at -1.
constexpr std::array<std::int16_t, 256> make_index() {
    std::array<std::int16_t, 256> index{};
    // Position 0 is a real row, so the zeroes from the initialiser cannot stand for a missing one.
    for (auto& i : index)
        i = -1;
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        index[kTable[i].vk] = static_cast<std::int16_t>(i);
    }
    return index;
}
// Row codes are distinct and below 256, so each position fits the signed 16-bit entry with room
// for -1.
constexpr std::array<std::int16_t, 256> kIndex = make_index();

// Each code's line once (a sink gives one reason per code); never destroyed, as a thread may
// still send keys while the process ends.
LogOnce& dropped_keys() {
    static LogOnce* once = new LogOnce(LogLevel::error, 2 * 256);
    return *once;
}

} // namespace

// The span only views the static table, so it stays valid for the whole process and lists rows in
// ascending code order.
std::span<const KeyMapping> key_table() {
    return kTable;
}

// A BYTE cannot index past the 256 entries, so no range check is needed. Returns null for a code
// without a row; otherwise the pointer leads into the static table and must not be freed.
const KeyMapping* find_key_mapping(BYTE vk) {
    std::int16_t i = kIndex[vk];
    return i < 0 ? nullptr : &kTable[i];
}

std::string keysym_name(const KeyMapping& m) {
    std::string name = m.keysym_macro;
    // Searched for anywhere, not just at the front: XK_Tab gives Tab, and XF86XK_Launch1, where
    // the match is at 4, gives XF86Launch1.
    std::size_t xk = name.find("XK_");
    if (xk != std::string::npos) name.erase(xk, 3);
    return name;
}

void warn_dropped_key_once(BYTE vk, const char* reason) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned>(vk));
    dropped_keys().say(std::string("keys: key code ") + code + " " + reason +
                       "; its events are dropped");
}

void forget_dropped_key_warnings() {
    dropped_keys().forget();
}

} // namespace platform
