// Test-only: what the handheld's SDK has and the desktop's lacks, for compiling the program
// against the desktop's headers (tests/api). Nothing in the program or the platform includes
// this file.
//
// Force-included before every source file: the handheld's windows.h additions. Included again
// from shim/aygshell.h, which asks for the shell's part with POCKETPC_SHIM_SHELL.
#ifndef POCKETPC_SHIM_WINDOWS
#define POCKETPC_SHIM_WINDOWS

#include <windows.h>

// The dialog caption's OK button, which the handheld's window manager draws.
#ifndef WS_EX_CAPTIONOKBTN
#define WS_EX_CAPTIONOKBTN 0x80000000L
#endif

// The handheld's entry point takes the 16-bit command line under the name WinMain; the
// desktop calls that one wWinMain. Defined after windows.h so that the desktop's own
// WinMain declaration keeps its name.
#ifndef RC_INVOKED
#define WinMain wWinMain
#endif

#endif

#if defined(POCKETPC_SHIM_SHELL) && !defined(POCKETPC_SHIM_SHELL_DONE) && !defined(RC_INVOKED)
#define POCKETPC_SHIM_SHELL_DONE

#ifdef __cplusplus
extern "C" {
#endif

// SHInitDialog
#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010

typedef struct tagSHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi);

// SHCreateMenuBar
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

typedef struct tagSHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

BOOL WINAPI SHCreateMenuBar(PSHMENUBARINFO pmbi);

// SHHandleWMSettingChange
typedef struct tagSHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;

BOOL WINAPI SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, PSHACTIVATEINFO psai);

#ifdef __cplusplus
}
#endif

#endif
