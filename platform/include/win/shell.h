// The shell's menu bar and setting-change handling.
#pragma once

#include "win/types.h"
#include "win/shell_constants.h"
#include "win/user_constants.h"

struct tagSHACTIVATEINFO;

typedef struct tagSHMENUBARINFO {
    DWORD cbSize; // sizeof(SHMENUBARINFO), or the handheld's 32 (see SHCreateMenuBar)
    HWND hwndParent;
    DWORD dwFlags;      // SHCMBF_*
    UINT nToolBarId;    // menu-bar definition (RCDATA), or a menu with SHCMBF_HMENU
    HINSTANCE hInstRes; // module holding it
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;    // out: the menu bar
    COLORREF clrBk; // with SHCMBF_COLORBK
} SHMENUBARINFO, *PSHMENUBARINFO;

// The size of the record on the 32-bit handheld, which ends after hwndMB (no clrBk).
#define SHMENUBARINFO_HANDHELD_SIZE 32

// Creates the menu bar of hwndParent: a window on the bottom 26 rows of the screen, in the
// calling thread, with one button per entry of the menu-bar definition nToolBarId of
// hInstRes (labels from its string table). A drop-down button opens its pop-up (from the menu
// the definition names) above the bar; a tapped item, or a plain button, posts WM_COMMAND with
// its command id to hwndParent. Flags: SHCMBF_EMPTYBAR (no buttons), SHCMBF_HIDDEN (not
// shown), SHCMBF_HMENU (nToolBarId is a menu: one drop-down button per pop-up), SHCMBF_COLORBK
// (clrBk is the background; not with the handheld-size record); SHCMBF_HIDESIPBUTTON is
// accepted (there is no input panel). Bitmap images are not drawn: buttons show their labels.
// Sets hwndMB and returns TRUE. FALSE for a null record or a cbSize of neither size (the
// record is then left alone), and, with hwndMB null, for a parent that is no window or a
// definition or menu that is missing or malformed.
BOOL SHCreateMenuBar(PSHMENUBARINFO pmbi);

// The shell's handling of WM_SETTINGCHANGE for a window. There is no input panel here, so no
// setting change moves or resizes a window: returns TRUE and leaves the window and the record
// untouched (its size field may be 0, as a zero-filled record has). FALSE for a null record.
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam,
                             struct tagSHACTIVATEINFO* psai);
