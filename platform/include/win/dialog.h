// Dialogs from binary templates, and the helpers that reach their controls.
#pragma once

#include "win/types.h"
#include "win/user_constants.h"

// A dialog procedure: TRUE when it handled the message (the result, where one is needed,
// goes in DWL_MSGRESULT), FALSE to leave the message to the dialog's default handling.
// WM_INITDIALOG: TRUE lets the dialog put the focus on the control in wParam.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The fixed head of a dialog template; the variable fields (menu, class, title, font) and the
// items follow it in the resource (word-aligned, 16-bit strings).
#pragma pack(push, 2)
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE;
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
typedef DLGTEMPLATE* LPDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;

// Window-extra offsets of a dialog (this platform is 64-bit: each slot is pointer-sized).
// DWL_MSGRESULT of win/user_constants.h names the first slot too.
#define DWLP_MSGRESULT 0
#define DWLP_USER 16
#define DLGWINDOWEXTRA 24

// Dialog messages
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// Runs a modal dialog from a template (plain or extended form) with the owner disabled,
// until EndDialog; returns EndDialog's result, or -1 if the template is malformed or the
// dialog cannot be made. Sent messages are served while it runs; a WM_QUIT ends the dialog
// and is posted again for the caller's own loop.
INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// As DialogBoxIndirectParamW, with the template found by name in the module's RT_DIALOG.
INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam);
// A modeless dialog: created, initialised and shown; null if the template is malformed.
HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate,
                                HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Ends a modal dialog with nResult once its procedure returns; FALSE if hDlg is no dialog.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
// The dialog's default handling, for a dialog class of one's own.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Handles the dialog keys (Tab, Shift-Tab, Enter, Escape, space on buttons) of a message
// meant for hDlg or one of its controls; TRUE if the message was used.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
// The next (or previous) WS_TABSTOP control after hCtl, wrapping; null when there is none.
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Converts a rectangle from the dialog's units to pixels.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
// Average width and height of the system dialog font, in pixels (width low word).
LONG GetDialogBaseUnits();

// The child with the given id (the first one in z-order); null if none.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
// The id of a child window; 0 for a window that has none.
int GetDlgCtrlID(HWND hWnd);
BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
// Copies the control's text, truncated to cchMax - 1 and terminated; returns the length.
UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
// SendMessageW to the control; 0 if there is no such control.
LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);

#define DialogBoxIndirectParam DialogBoxIndirectParamW
#define DialogBoxParam DialogBoxParamW
#define CreateDialogIndirectParam CreateDialogIndirectParamW
#define DefDlgProc DefDlgProcW
#define IsDialogMessage IsDialogMessageW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#define SendDlgItemMessage SendDlgItemMessageW
#define DialogBoxIndirect(inst, tmpl, parent, proc)                                                \
    DialogBoxIndirectParamW(inst, tmpl, parent, proc, 0)
#define DialogBox(inst, name, parent, proc) DialogBoxParamW(inst, name, parent, proc, 0)
