// The main window: single-instance start, the shell menu bar, the status timer and the menu
// commands.
#pragma once

#include <windows.h>

// Makes the main window, or brings an already running copy to the front. FALSE when another
// copy runs or the window could not be made; the program then ends.
BOOL InitInstance(HINSTANCE instance, int show);

// The shell menu bar of the main window (File and Help), or NULL if it could not be made.
HWND CreateMenuBar(HWND window);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
