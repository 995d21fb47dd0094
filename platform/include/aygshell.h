// The shell: menu bars, full-screen dialogs, activation info.
#pragma once

#include <windows.h>

#ifndef RC_INVOKED
typedef struct tagSHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;

#if __has_include("win/shell.h")
#include "win/shell.h" // shell/: SHCreateMenuBar, SHHandleWMSettingChange
#endif
#if __has_include("win/shell_dialog.h")
#include "win/shell_dialog.h" // shell/: SHInitDialog
#endif
#endif
