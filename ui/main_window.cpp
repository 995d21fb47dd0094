// The main window. It owns the menu bar, the coordinates line and the status line; the picture
// above them is drawn by PaintDiagnostics.
#include <windows.h>
#include <aygshell.h>

#include "diagnostics.h"
#include "dialogs.h"
#include "driver_state.h"
#include "main_window.h"
#include "resource.h"

#define STATUS_TIMER 1
#define STATUS_PERIOD_MS 2000
#define MENU_BAR_HEIGHT 26

BOOL InitInstance(HINSTANCE instance, int show) {
    WCHAR className[100];
    WCHAR title[100];

    DriverState.Instance = instance;
    LoadStringW(instance, IDS_CLASS, className, 100);
    LoadStringW(instance, IDS_TITLE, title, 100);

    // One copy only: if we are running already, bring that copy forward and leave. The low
    // bit asks the shell to restore the window as well as activate it.
    HWND running = FindWindowW(className, title);
    if (running) {
        SetForegroundWindow((HWND)((ULONG_PTR)running | 1));
        return FALSE;
    }

    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_CORVANE));
    wc.hCursor = NULL;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = className;
    RegisterClassW(&wc);

    // WM_CREATE makes the menu bar while this runs.
    HWND window = CreateWindowExW(0, className, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL);
    DriverState.MainWindow = window;
    if (!window) return FALSE;

    // Leave the bottom rows to the menu bar.
    if (DriverState.MenuBar) {
        RECT rect;
        GetWindowRect(window, &rect);
        MoveWindow(window, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top - MENU_BAR_HEIGHT, FALSE);
    }

    DriverState.StatusLine =
        CreateWindowExW(0, TEXT("static"), TEXT(""), WS_CHILD | WS_VISIBLE | SS_CENTER, 20, 248,
                        200, 20, window, (HMENU)IDC_STATUS, instance, NULL);
    DriverState.CoordsLine =
        CreateWindowExW(0, TEXT("static"), TEXT(""), WS_CHILD | WS_VISIBLE | SS_CENTER, 20, 220,
                        200, 20, window, (HMENU)IDC_COORDS, instance, NULL);

    ShowWindow(window, show);
    // This first paint comes before the picture is loaded; the invalidation after it makes
    // the message loop paint the whole window again once it is.
    UpdateWindow(window);
    InvalidateRect(window, NULL, TRUE);
    return TRUE;
}

HWND CreateMenuBar(HWND window) {
    SHMENUBARINFO mbi = {};
    mbi.cbSize = sizeof(mbi);
    mbi.hwndParent = window;
    mbi.dwFlags = 0;
    mbi.nToolBarId = IDM_MENUBAR;
    mbi.hInstRes = DriverState.Instance;
    mbi.nBmpId = 0;
    mbi.cBmpImages = 0;
    if (!SHCreateMenuBar(&mbi)) return NULL;
    return mbi.hwndMB;
}

// The status line follows the link: no port, a port with nobody answering, or a controller.
// Each change also goes to the debug channel, so that a copy running without a window (or
// its log) tells when the pad answers or is lost.
static UINT ShownStatus; // the string the status line shows; 0 while it is empty

static void UpdateStatusLine() {
    WCHAR text[256];
    UINT id;
    if (DriverState.PortHandle == INVALID_HANDLE_VALUE)
        id = IDS_PORT_UNAVAILABLE;
    else if (DriverState.DeviceFound)
        id = IDS_FUNCTIONING;
    else
        id = IDS_PORT_READY;
    LoadStringW(DriverState.Instance, id, text, 256);
    SetWindowTextW(DriverState.StatusLine, text);
    if (id != ShownStatus) {
        ShownStatus = id;
        OutputDebugStringW(text);
    }
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        ShownStatus = 0;
        DriverState.MenuBar = CreateMenuBar(window);
        SetTimer(window, STATUS_TIMER, STATUS_PERIOD_MS, NULL);
        return 0;

    case WM_DESTROY:
        DestroyWindow(DriverState.MenuBar);
        PostQuitMessage(0);
        return 0;

    case WM_PAINT:
        PaintDiagnostics(window);
        return 0;

    case WM_SETTINGCHANGE:
        SHHandleWMSettingChange(window, wParam, lParam, &DriverState.ActivateInfo);
        return 0;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_ABOUT:
            ShowDialog(window, IDD_ABOUT, AboutDlgProc);
            return 0;
        case IDM_CONFIGURE:
            ShowDialog(window, IDD_CONFIG, ConfigDlgProc);
            return 0;
        case IDM_EXIT:
            SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), (LPARAM)window);
            SendMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        break;

    case WM_TIMER:
        UpdateStatusLine();
        // Carries out a repaint that is already pending; draws nothing otherwise.
        PaintDiagnostics(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
