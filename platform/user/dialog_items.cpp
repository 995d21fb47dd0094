// Reaching a dialog's controls by id.
#include <windows.h>

#include <string>

// The first child in z-order with the id; null (ERROR_INVALID_WINDOW_HANDLE) if none.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == nIDDlgItem) return c;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

// A child's id (its hMenu at creation); 0 for a top-level window or no window.
int GetDlgCtrlID(HWND hWnd) {
    if (!hWnd || !(GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) return 0;
    return static_cast<int>(GetWindowLongPtrW(hWnd, GWLP_ID));
}

// WM_SETTEXT to the control; FALSE if there is no such control.
BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND ctl = GetDlgItem(hDlg, nIDDlgItem);
    if (!ctl) return FALSE;
    return SetWindowTextW(ctl, lpString);
}

// WM_GETTEXT from the control; an empty string and 0 if there is no such control.
UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    if (!lpString || cchMax <= 0) return 0;
    lpString[0] = 0;
    HWND ctl = GetDlgItem(hDlg, nIDDlgItem);
    if (!ctl) return 0;
    LRESULT n = SendMessageW(ctl, WM_GETTEXT, static_cast<WPARAM>(cchMax),
                             reinterpret_cast<LPARAM>(lpString));
    if (n < 0) n = 0;
    if (n >= cchMax) n = cchMax - 1;
    lpString[n] = 0;
    return static_cast<UINT>(n);
}

// The number in decimal, with a '-' when bSigned and it is negative.
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    WCHAR text[16];
    if (bSigned)
        wsprintfW(text, u"%d", static_cast<int>(uValue));
    else
        wsprintfW(text, u"%u", uValue);
    return SetDlgItemTextW(hDlg, nIDDlgItem, text);
}

// Leading and trailing spaces allowed; anything else, or a value out of range, is not
// translated (0 and *lpTranslated FALSE).
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    if (lpTranslated) *lpTranslated = FALSE;
    WCHAR text[64];
    GetDlgItemTextW(hDlg, nIDDlgItem, text, 64);
    const WCHAR* p = text;
    while (*p == u' ')
        ++p;
    bool negative = false;
    if (bSigned && (*p == u'-' || *p == u'+')) negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9') return 0;
    unsigned long long value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + static_cast<unsigned>(*p++ - u'0');
        if (value > 0xFFFFFFFFull) return 0;
    }
    while (*p == u' ')
        ++p;
    if (*p) return 0;
    if (bSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (lpTranslated) *lpTranslated = TRUE;
    return static_cast<UINT>(negative ? 0 - value : value);
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND ctl = GetDlgItem(hDlg, nIDDlgItem);
    return ctl ? SendMessageW(ctl, Msg, wParam, lParam) : 0;
}

// BM_SETCHECK; FALSE if there is no such control.
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND ctl = GetDlgItem(hDlg, nIDButton);
    if (!ctl) return FALSE;
    SendMessageW(ctl, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

// BM_GETCHECK; BST_UNCHECKED if there is no such control.
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    return static_cast<UINT>(SendDlgItemMessageW(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}
