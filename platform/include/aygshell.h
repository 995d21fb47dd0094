// The shell: menu bars, full-screen dialogs, activation info.
#pragma once

#include <windows.h>

#include "win/shell_constants.h"

#ifndef RC_INVOKED
typedef struct tagSHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;

#include "win/shell.h"        // shell/: SHCreateMenuBar, SHHandleWMSettingChange
#include "win/shell_dialog.h" // shell/: SHInitDialog
#endif
