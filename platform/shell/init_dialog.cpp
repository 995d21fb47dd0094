// SHInitDialog: a dialog made to fit the handheld's screen.
#include <windows.h>
#include <aygshell.h>

#include "user/dialog.h"
#include "user/screen.h"

// Sizes the dialog to the screen below the navigation bar and shows the bar's "ok" button as
// the flags ask; see win/shell_dialog.h.
BOOL SHInitDialog(PSHINITDLGINFO pshidi) {
    if (!pshidi || !IsWindow(pshidi->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(pshidi->dwMask & SHIDIM_FLAGS)) return TRUE;
    HWND dlg = pshidi->hDlg;
    DWORD flags = pshidi->dwFlags;
    // This platform has no input panel and dialogs get no menu bar of their own, so every
    // sizing flag gives the same rectangle; SHIDIF_SIPDOWN has nothing to lower.
    if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
        RECT area = platform::dialog_work_area();
        MoveWindow(dlg, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    }
    if (flags & SHIDIF_DONEBUTTON) platform::set_nav_ok_button(dlg, true);
    return TRUE;
}
