// Dialogs: made from their binary templates with dialog units of the dialog font, run modally
// in a nested message loop, with the dialog keys (Tab, Shift-Tab, Enter, Escape) and the
// default dialog procedure.
#include "user/dialog.h"

#include "gdi/surface.h"
#include "kernel/log.h"
#include "resources/resource_table.h"
#include "user/controls.h"
#include "user/screen.h"
#include "user/window_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

struct DialogData {
    DLGPROC proc = nullptr;
    bool modal = false;
    // EndDialog may come from any thread; everything else is the dialog thread's.
    std::atomic<bool> ended{false};
    std::atomic<INT_PTR> result{0};
    HFONT font = nullptr;
    SIZE base_units{};
    HWND focus = nullptr;   // the control that gets the focus back when the dialog is activated
    bool activated = false; // the first activation selects the text of an edit that gets focus
    WORD default_id = IDOK;
};
using DialogRef = std::shared_ptr<DialogData>;

// Live dialogs by handle. Handles are never reused, so a stale one simply is not found.
std::mutex dialogs_mutex;
std::unordered_map<HWND, DialogRef>& dialogs() {
    static auto* map = new std::unordered_map<HWND, DialogRef>(); // outlives every thread
    return *map;
}

DialogRef find_dialog(HWND hwnd) {
    std::lock_guard<std::mutex> lock(dialogs_mutex);
    auto it = dialogs().find(hwnd);
    return it == dialogs().end() ? nullptr : it->second;
}

void report(const char* what) {
    log_line(LogLevel::error, what);
}

LONG style_of(HWND hwnd) {
    return GetWindowLongW(hwnd, GWL_STYLE);
}

HWND top_level(HWND hwnd) {
    while (hwnd && (style_of(hwnd) & WS_CHILD)) {
        HWND parent = GetParent(hwnd);
        if (!parent) break;
        hwnd = parent;
    }
    return hwnd;
}

// By the control's own styles: the dialog itself may still be hidden (WM_INITDIALOG).
bool is_tab_stop(HWND hwnd) {
    LONG style = style_of(hwnd);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED) && (style & WS_TABSTOP);
}

std::vector<HWND> children_of(HWND parent) {
    std::vector<HWND> list;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        list.push_back(c);
    return list;
}

// The control in the dialog that holds hwnd (hwnd itself, or the child it lies in).
HWND control_holding(HWND dlg, HWND hwnd) {
    while (hwnd && hwnd != dlg) {
        HWND parent = GetParent(hwnd);
        if (parent == dlg) return hwnd;
        if (!(style_of(hwnd) & WS_CHILD)) return nullptr;
        hwnd = parent;
    }
    return nullptr;
}

// Moves the focus to a control as the dialog keys do: an edit gets all its text selected.
void focus_control(HWND ctl, bool select_all) {
    if (!ctl) return;
    SetFocus(ctl);
    if (select_all && (SendMessageW(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        SendMessageW(ctl, EM_SETSEL, 0, -1);
}

const char16_t* builtin_class(WORD number) {
    switch (number) {
    case kClassButton:
        return u"button";
    case kClassEdit:
        return u"edit";
    case kClassStatic:
        return u"static";
    default:
        return nullptr; // list boxes, scroll bars, combo boxes: not on this platform
    }
}

int to_pixels_x(int units, SIZE base) {
    return units * base.cx / 4;
}
int to_pixels_y(int units, SIZE base) {
    return units * base.cy / 8;
}

bool create_item(HWND dlg, HINSTANCE instance, const DialogItem& item, const DialogData& d) {
    const char16_t* cls = item.window_class.is_number ? builtin_class(item.window_class.number)
                                                      : item.window_class.text.c_str();
    if (!cls) {
        report("a dialog control's class is not available on this platform");
        return false;
    }
    const char16_t* text = item.text.is_number ? u"" : item.text.text.c_str();
    const void* creation = item.creation_data.empty() ? nullptr : item.creation_data.data();
    HWND ctl =
        CreateWindowExW(item.ex_style, cls, text, item.style | WS_CHILD,
                        to_pixels_x(item.x, d.base_units), to_pixels_y(item.y, d.base_units),
                        to_pixels_x(item.cx, d.base_units), to_pixels_y(item.cy, d.base_units), dlg,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance,
                        const_cast<void*>(creation));
    if (!ctl) {
        report("a dialog control could not be created");
        return false;
    }
    SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(d.font), FALSE);
    return true;
}

// Where the dialog goes: its template position relative to the owner's client area (or the
// screen with DS_ABSALIGN, or centred with DS_CENTER), kept on the screen below the bar.
RECT place_dialog(const DialogTemplate& t, HWND owner, SIZE base) {
    int w = to_pixels_x(t.cx, base), h = to_pixels_y(t.cy, base);
    int x = to_pixels_x(t.x, base), y = to_pixels_y(t.y, base);
    if (t.style & WS_CHILD) return RECT{x, y, x + w, y + h}; // in the parent's client area
    RECT work = dialog_work_area();
    if (t.style & DS_CENTER) {
        x = work.left + (work.right - work.left - w) / 2;
        y = work.top + (work.bottom - work.top - h) / 2;
    } else if (!(t.style & DS_ABSALIGN)) {
        POINT origin{work.left, work.top};
        if (owner) {
            origin = POINT{0, 0};
            ClientToScreen(owner, &origin);
        }
        x += origin.x;
        y += origin.y;
    }
    if (x + w > work.right) x = work.right - w;
    if (y + h > work.bottom) y = work.bottom - h;
    x = std::max<int>(x, work.left);
    y = std::max<int>(y, work.top);
    return RECT{x, y, x + w, y + h};
}

// Shows a dialog made by create_dialog and gives the focus to its control.
void show_dialog(HWND dlg, const DialogData& d) {
    ShowWindow(dlg, SW_SHOW); // a top-level dialog is activated, and the activation focuses
    if (d.focus && IsWindow(d.focus) && !control_holding(dlg, GetFocus()))
        focus_control(d.focus, true);
}

INT_PTR result_of_handled(HWND dlg, UINT msg, INT_PTR handled) {
    switch (msg) {
    // These messages carry their result in the procedure's return value itself.
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return handled;
    default:
        return IsWindow(dlg) ? GetWindowLongPtrW(dlg, DWLP_MSGRESULT) : 0;
    }
}

// The default handling of a message the dialog procedure left alone.
LRESULT default_dialog_handling(HWND dlg, const DialogRef& d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        return d && d->proc ? FALSE : TRUE;
    case WM_CLOSE:
        // Closing is the procedure's decision: it hears of it as Cancel and may end itself.
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
        return 0;
    case WM_COMMAND:
        return 0;
    case WM_ACTIVATE:
        if (!d) break;
        if (LOWORD(wp) == WA_INACTIVE) {
            if (HWND held = control_holding(dlg, GetFocus())) d->focus = held;
            return 0;
        }
        if (!control_holding(dlg, GetFocus())) {
            // Back to the control that had the focus (at first: the one WM_INITDIALOG let
            // have it); a dialog whose procedure kept the focus to itself keeps it.
            if (d->focus && IsWindow(d->focus))
                focus_control(d->focus, !d->activated);
            else
                SetFocus(dlg);
        }
        d->activated = true;
        return 0;
    case WM_SETFOCUS:
        if (d && d->focus && IsWindow(d->focus)) SetFocus(d->focus);
        return 0;
    case WM_NEXTDLGCTL: {
        HWND target = LOWORD(lp)
                          ? reinterpret_cast<HWND>(wp)
                          : GetNextDlgTabItem(dlg, control_holding(dlg, GetFocus()), wp != 0);
        focus_control(target, true);
        return 0;
    }
    case DM_GETDEFID:
        return d && d->default_id ? MAKELRESULT(d->default_id, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        if (d) d->default_id = static_cast<WORD>(wp);
        return TRUE;
    case WM_SETFONT:
        if (d) d->font = reinterpret_cast<HFONT>(wp);
        return 0;
    case WM_GETFONT:
        return d ? reinterpret_cast<LRESULT>(d->font) : 0;
    case WM_NCDESTROY: {
        LRESULT r = DefWindowProcW(dlg, msg, wp, lp);
        std::lock_guard<std::mutex> lock(dialogs_mutex);
        dialogs().erase(dlg);
        return r;
    }
    default:
        break;
    }
    return DefWindowProcW(dlg, msg, wp, lp);
}

} // namespace

RECT dialog_work_area() {
    return RECT{0, kNavBarHeight, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

HWND create_dialog(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc,
                   LPARAM param, bool modal) {
    auto d = std::make_shared<DialogData>();
    d->proc = proc;
    d->modal = modal;
    std::u16string face = t.has_font ? t.font_name : u"System";
    int points = t.has_font ? t.point_size : 8;
    d->font = dialog_font(face, points);
    d->base_units = dialog_base_units(face, points);
    if (d->base_units.cx <= 0 || d->base_units.cy <= 0) {
        report("the dialog font is not available");
        return nullptr;
    }
    if (!(t.style & WS_CHILD)) owner = top_level(owner);

    const char16_t* cls = controls::kDialogClass;
    if (t.window_class.is_number)
        cls = reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(t.window_class.number));
    else if (!t.window_class.text.empty())
        cls = t.window_class.text.c_str();

    RECT r = place_dialog(t, owner, d->base_units);
    HWND dlg =
        CreateWindowExW(t.ex_style, cls, t.title.c_str(), t.style & ~WS_VISIBLE, r.left, r.top,
                        r.right - r.left, r.bottom - r.top, owner, nullptr, instance, nullptr);
    if (!dlg) {
        report("a dialog window could not be created");
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(dialogs_mutex);
        // Dialogs of threads that ended went without WM_NCDESTROY: forget them here.
        std::erase_if(dialogs(), [](const auto& entry) { return !IsWindow(entry.first); });
        dialogs()[dlg] = d;
    }
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);
    for (const DialogItem& item : t.items) {
        if (!create_item(dlg, instance, item, *d) && !(t.style & DS_NOFAILCREATE)) {
            DestroyWindow(dlg);
            return nullptr;
        }
    }
    if (t.ex_style & kCaptionOkStyle) set_nav_ok_button(dlg, true);

    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first)
        d->focus = first;
    if (!IsWindow(dlg)) return nullptr;
    return dlg;
}

INT_PTR run_modal_dialog(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc,
                         LPARAM param) {
    DialogTemplate t;
    if (!parse_dialog_template(bytes, t)) {
        report("a dialog template is malformed");
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    owner = top_level(owner);
    HWND dlg = create_dialog(instance, t, owner, proc, param, true);
    if (!dlg) return -1;
    DialogRef d = find_dialog(dlg);
    if (!d) return -1;

    // The owner takes no input while the dialog runs.
    bool owner_disabled = owner && IsWindowEnabled(owner);
    if (owner_disabled) EnableWindow(owner, FALSE);

    bool quit = false;
    int quit_code = 0;
    if (!d->ended) show_dialog(dlg, *d);
    while (!d->ended && IsWindow(dlg)) {
        MSG msg;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            quit_code = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) break;
        if (!IsDialogMessageW(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // The owner comes back before the dialog goes, so that it is the one activated.
    if (owner_disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) {
        ShowWindow(dlg, SW_HIDE);
        if (owner && IsWindow(owner)) SetForegroundWindow(owner);
        DestroyWindow(dlg);
    }
    if (quit) PostQuitMessage(quit_code); // the caller's own loop must see it too
    return d->ended ? d->result.load() : 0;
}

} // namespace platform

using namespace platform;

// A template given by address: bounded by its resource's end when it lies in the program's
// resources; one built in the caller's memory is trusted to be well-formed, as on the
// handheld (the parser reads no further than the template's own fields say).
static std::span<const BYTE> template_bytes(LPCDLGTEMPLATEW tmpl) {
    constexpr size_t kUnboundedTemplate = 0x10000;
    auto* start = reinterpret_cast<const BYTE*>(tmpl);
    for (const ResourceEntry& e : program_resources().entries()) {
        const BYTE* begin = e.data.data();
        if (start >= begin && start < begin + e.data.size())
            return std::span<const BYTE>(start, begin + e.data.size());
    }
    return std::span<const BYTE>(start, kUnboundedTemplate);
}

// Runs the dialog until EndDialog; see win/dialog.h.
INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    if (!hDialogTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return run_modal_dialog(hInstance, template_bytes(hDialogTemplate), hWndParent, lpDialogFunc,
                            dwInitParam);
}

// The template is looked up in the module's RT_DIALOG resources; -1 when it is not there.
INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    std::span<const BYTE> bytes = find_resource_data(hInstance, RT_DIALOG, lpTemplateName);
    if (bytes.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return run_modal_dialog(hInstance, bytes, hWndParent, lpDialogFunc, dwInitParam);
}

// Made, initialised and shown; the caller's loop should pass its messages to
// IsDialogMessageW for the dialog keys.
HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    if (!lpTemplate) return nullptr;
    DialogTemplate t;
    if (!parse_dialog_template(template_bytes(lpTemplate), t)) {
        report("a dialog template is malformed");
        return nullptr;
    }
    HWND dlg = create_dialog(hInstance, t, hWndParent, lpDialogFunc, dwInitParam, false);
    if (!dlg) return nullptr;
    DialogRef d = find_dialog(dlg);
    if (d && !d->ended) show_dialog(dlg, *d);
    return dlg;
}

// Marks the dialog ended; its modal loop closes it once the current message is handled.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    DialogRef d = find_dialog(hDlg);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    d->result = nResult;
    d->ended = true; // after the result: the loop reads the result once it sees this
    if (!d->modal) ShowWindow(hDlg, SW_HIDE);
    PostMessageW(hDlg, WM_NULL, 0, 0); // wakes the loop if the call came from a sent message
    return TRUE;
}

// Calls the dialog procedure first; what it leaves, the default handling takes.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DialogRef d = find_dialog(hDlg);
    if (d && d->proc) {
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
        INT_PTR handled = d->proc(hDlg, Msg, wParam, lParam);
        if (handled && Msg != WM_NCDESTROY) return result_of_handled(hDlg, Msg, handled);
    }
    return default_dialog_handling(hDlg, d, Msg, wParam, lParam);
}

// Tab and Shift-Tab move among the WS_TABSTOP controls, Enter sends the default command
// (IDOK), Escape sends IDCANCEL, unless the control with the focus asks for those keys
// (WM_GETDLGCODE). Every other message of the dialog is translated and dispatched here.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    if (!hDlg || !lpMsg || !lpMsg->hwnd) return FALSE;
    if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
    UINT msg = lpMsg->message;
    if (msg == WM_KEYDOWN || msg == WM_CHAR) {
        LRESULT code = SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam,
                                    reinterpret_cast<LPARAM>(lpMsg));
        bool wants_all = (code & DLGC_WANTALLKEYS) != 0;
        WPARAM key = lpMsg->wParam;
        if (msg == WM_KEYDOWN && !wants_all) {
            if (key == VK_TAB && !(code & DLGC_WANTTAB)) {
                bool back = GetKeyState(VK_SHIFT) < 0;
                HWND from = control_holding(hDlg, GetFocus());
                focus_control(GetNextDlgTabItem(hDlg, from, back), true);
                return TRUE;
            }
            if (key == VK_ESCAPE) {
                SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
                return TRUE;
            }
            if (key == VK_RETURN) {
                LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
                WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : static_cast<WORD>(IDOK);
                SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
                return TRUE;
            }
        }
        // The characters of the keys above are eaten as well.
        if (msg == WM_CHAR && !wants_all) {
            if ((key == u'\t' && !(code & DLGC_WANTTAB)) || key == 0x1B || key == u'\r')
                return TRUE;
        }
    }
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
    return TRUE;
}

// Children in z-order (creation order for a template), visible, enabled and WS_TABSTOP.
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    std::vector<HWND> list = children_of(hDlg);
    if (list.empty()) return nullptr;
    int n = static_cast<int>(list.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (list[i] == hCtl) at = i;
    int step = bPrevious ? -1 : 1;
    int start = at >= 0 ? at : (bPrevious ? 0 : n - 1);
    for (int k = 1; k <= n; ++k) {
        HWND c = list[((start + step * k) % n + n) % n];
        if (c != hCtl && is_tab_stop(c)) return c;
    }
    return hCtl && is_tab_stop(hCtl) ? hCtl : nullptr;
}

// Dialog units of this dialog's font: x * cx / 4, y * cy / 8.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
    DialogRef d = find_dialog(hDlg);
    if (!d || !lpRect) return FALSE;
    lpRect->left = to_pixels_x(lpRect->left, d->base_units);
    lpRect->right = to_pixels_x(lpRect->right, d->base_units);
    lpRect->top = to_pixels_y(lpRect->top, d->base_units);
    lpRect->bottom = to_pixels_y(lpRect->bottom, d->base_units);
    return TRUE;
}

// Of the "System" 8-point dialog font.
LONG GetDialogBaseUnits() {
    SIZE s = dialog_base_units(u"System", 8);
    return MAKELONG(s.cx, s.cy);
}
