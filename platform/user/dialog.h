// The dialog manager's internals: dialogs made from parsed templates.
#pragma once

#include "resources/templates.h"

#include <windows.h>

#include <span>

namespace platform {

// Runs a modal dialog from the raw bytes of a template (bounded: the parser never reads past
// the span). -1, with one line on standard error, when the template is malformed or the dialog
// cannot be made.
INT_PTR run_modal_dialog(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc,
                         LPARAM param);

// Makes a dialog (hidden) from a parsed template and sends it WM_INITDIALOG; null on failure.
HWND create_dialog(HINSTANCE instance, const DialogTemplate& tmpl, HWND owner, DLGPROC proc,
                   LPARAM param, bool modal);

// The part of the screen below the navigation bar, in screen coordinates: where dialogs go.
RECT dialog_work_area();

// The template extended style that asks for the "ok" button in the navigation bar.
inline constexpr DWORD kCaptionOkStyle = WS_EX_CAPTIONOKBTN;

} // namespace platform
