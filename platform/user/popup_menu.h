// Pop-up menus: a menu's items in a window of their own above a point of the screen, tracked
// on the caller's thread until an item is chosen or the menu is dismissed; and the text and
// font helpers that whatever opens them (the shell's menu bar) draws its own labels with.
#pragma once

#include "resources/templates.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// The label as shown: "&" marks a mnemonic on the handheld, which draws no underline; "&&"
// is a literal ampersand. A tab starts an accelerator's text, not shown here.
std::u16string shown_menu_text(const std::u16string& text);
// The font of menus and menu bars.
HFONT menu_font();
// The width of the text in the DC's current font; 0 for none.
int menu_text_width(HDC dc, const std::u16string& text);

struct PopupMenuResult {
    WORD command = 0;            // the chosen item's id, or 0
    bool tapped_outside = false; // closed by a tap outside the pop-up, at `tap`
    POINT tap{};                 // screen coordinates
};

// Opens the items as a pop-up menu owned by `owner`, its left edge at anchor.x and its bottom
// on row anchor.y (both screen; kept on the screen), and runs it in a message loop of its own
// on the calling thread, as a tracked menu does: taps and keys are the menu's while it is
// open (a tap outside it closes it and goes no further), every other message is dispatched as
// usual. It ends when an item is chosen (by a tap released on the item it went down on, or
// Enter), on Escape, on a tap outside, on WM_QUIT (posted again for the caller's own loop),
// or when the owner or a window up its owner chain goes. The pop-up is gone on return.
PopupMenuResult track_popup_menu(HWND owner, const std::vector<MenuNode>& items, POINT anchor);

} // namespace platform
