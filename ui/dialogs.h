// The Configure and About dialogs.
#pragma once

#include <windows.h>

// File, "Configure...": the key code of each control in hexadecimal and the two options.
// The caption's OK applies them to DriverState and saves them; there is no cancel.
INT_PTR CALLBACK ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Help, "About": the program's name and version; only the caption's OK closes it.
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog template of that name from the program's resources modally over window;
// returns when it closes. A template that cannot be found is ignored.
void ShowDialog(HWND window, LPCWSTR name, DLGPROC procedure);
