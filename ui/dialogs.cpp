// The Configure and About dialogs.
#include <windows.h>
#include <aygshell.h>
#include <wchar.h>

#include "dialogs.h"
#include "driver_state.h"
#include "resource.h"
#include "settings_store.h"

// Both dialogs fill the screen, lower the input panel and close by the caption's OK.
static void InitFullScreenDialog(HWND dialog) {
    SHINITDLGINFO info = {};
    // The mask tells the shell which members are filled in; without SHIDIM_FLAGS the flags below
    // would not be taken into account.
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = dialog;
    info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&info);
}

// Fills the controls from DriverState each time the dialog opens. The key fields are reached by
// adding the slot number to IDC_KEY_FIRST, so their ids must stay consecutive and in KeyMap order.
static void ShowConfiguration(HWND dialog) {
    CheckDlgButton(dialog, IDC_DIAGNOSTICS,
                   DriverState.ShowDiagnostics ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_TRANSMIT, DriverState.TransmitKeys ? BST_CHECKED : BST_UNCHECKED);
    for (int i = 0; i < KEYMAP_SLOTS; i++) {
        WCHAR text[8];
        // Narrowing to BYTE first keeps the text to two digits, whatever the element's own type:
        // 0x0D shows as 0D.
        wsprintfW(text, TEXT("%02X"), (unsigned)(BYTE)DriverState.KeyMap[i]);
        SetDlgItemTextW(dialog, IDC_KEY_FIRST + i, text);
        SendDlgItemMessageW(dialog, IDC_KEY_FIRST + i, EM_LIMITTEXT, 2, 0);
    }
}

static void ApplyConfiguration(HWND dialog) {
    for (int i = 0; i < KEYMAP_SLOTS; i++) {
        WCHAR text[64];
        GetDlgItemTextW(dialog, IDC_KEY_FIRST + i, text, 64);
        // A field with no hex digit in it (cleared, or mistyped) keeps the code it had: the
        // parse leaves its target alone then, so the target starts as this slot's own code.
        DWORD code = DriverState.KeyMap[i];
        // Parsing stops at the first character that is not a hex digit, so "4G" stores 0x04, while
        // "G4" leaves the old code.
        swscanf(text, TEXT("%02x"), &code);
        DriverState.KeyMap[i] = (BYTE)(code & 0xFF);
    }
    DriverState.ShowDiagnostics = IsDlgButtonChecked(dialog, IDC_DIAGNOSTICS) == BST_CHECKED;
    DriverState.TransmitKeys = IsDlgButtonChecked(dialog, IDC_TRANSMIT) == BST_CHECKED;
    // Comes last, once the key codes and both options are in DriverState.
    SaveSettings();
}

INT_PTR CALLBACK ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        InitFullScreenDialog(dialog);
        ShowConfiguration(dialog);
        return TRUE;
    case WM_COMMAND:
        // SHIDIF_DONEBUTTON puts the OK button in the caption, and tapping it arrives here as
        // IDOK.
        if (LOWORD(wParam) == IDOK) {
            ApplyConfiguration(dialog);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        InitFullScreenDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

void ShowDialog(HWND window, LPCWSTR name, DLGPROC procedure) {
    HRSRC found = FindResourceW(DriverState.Instance, name, RT_DIALOG);
    if (!found) return;
    HGLOBAL loaded = LoadResource(DriverState.Instance, found);
    if (!loaded) return;
    // Runs its own message loop until EndDialog, so the main window's status timer is still served
    // meanwhile. The template is module resource data and needs no freeing.
    DialogBoxIndirectParamW(DriverState.Instance, (LPCDLGTEMPLATEW)LockResource(loaded), window,
                            procedure, 0);
}
