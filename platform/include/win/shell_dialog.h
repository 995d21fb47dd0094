// The shell's dialog set-up: full-screen sizing and the "ok" button in the navigation bar.
#pragma once

#include "win/types.h"
#include "win/shell_constants.h"
#include "win/user_constants.h"

typedef struct tagSHINITDLGINFO {
    DWORD dwMask; // SHIDIM_FLAGS: dwFlags is valid
    HWND hDlg;
    DWORD dwFlags; // SHIDIF_*
} SHINITDLGINFO, *PSHINITDLGINFO;

// Applies dwFlags to the dialog when dwMask has SHIDIM_FLAGS: SHIDIF_SIZEDLG,
// SHIDIF_SIZEDLGFULLSCREEN and SHIDIF_FULLSCREENNOMENUBAR fill the screen below the
// navigation bar; SHIDIF_DONEBUTTON shows the "ok" button there (a tap sends WM_COMMAND IDOK);
// SHIDIF_SIPDOWN is accepted (there is no input panel). FALSE for a null record or a hDlg that
// is no window.
BOOL SHInitDialog(PSHINITDLGINFO pshidi);
