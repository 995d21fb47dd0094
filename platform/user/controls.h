// The built-in control classes: "static", "edit" and "button"; the dialog class and the
// pop-up menu's.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// Registers the built-in control classes (and the dialog and pop-up menu classes). The window
// manager calls it once, on first use.
void register_builtin_controls();

// Internals shared by the controls and the dialog manager.
namespace controls {

// The class every dialog made from a template without a class of its own belongs to.
inline constexpr char16_t kDialogClass[] = u"Dialog";

LRESULT CALLBACK static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The window of an open pop-up menu (popup_menu.cpp).
inline constexpr char16_t kPopupMenuClass[] = u"menu_popup";
LRESULT CALLBACK popup_menu_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// A control's own state lives behind the first pointer-sized slot of its window extra bytes.
inline constexpr int kStateSlot = 0;
template <class State> State* state_of(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, kStateSlot));
}
// Makes the state on WM_NCCREATE and frees it on WM_NCDESTROY; between the two it is there.
template <class State> State* track_state(HWND hwnd, UINT msg) {
    if (msg == WM_NCCREATE) {
        SetWindowLongPtrW(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(new State));
    } else if (msg == WM_NCDESTROY) {
        delete state_of<State>(hwnd);
        SetWindowLongPtrW(hwnd, kStateSlot, 0);
        return nullptr;
    }
    return state_of<State>(hwnd);
}

// Whether the procedure is one of the built-in controls whose WM_SETTEXT only keeps the text
// and redraws when it changed (static and button), so that setting the text it already has
// does nothing at all.
bool sets_text_alone(WNDPROC proc);

// The text as statics and buttons draw it: each '&' that marks a mnemonic is dropped, and
// "&&" stands for one '&'.
std::u16string strip_prefix(std::u16string_view text);

// The window's text (WM_GETTEXT through the window's own procedure).
std::u16string window_text(HWND hwnd);

// Sends the parent WM_COMMAND with the control's id and the notification code.
void notify_parent(HWND control, WORD code);

// Asks the parent for the control's colours (ctlcolor_msg: WM_CTLCOLORSTATIC, ...); the
// parent may set the DC's text colour. The window colour's brush when the parent gives none.
HBRUSH control_brush(HWND control, HDC dc, UINT ctlcolor_msg);

// Selects the control's font (null: the DC's own) and returns what it replaced, or null.
HGDIOBJ select_font(HDC dc, HFONT font);

// What the static and the button do alike: WM_ERASEBKGND (nothing: the paint fills),
// WM_SETTEXT (redraw when the text changed) and WM_ENABLE (redraw), WM_SETFONT and WM_GETFONT (the font kept in `font`).
// True, with *result set, if msg was one of these.
bool plain_control_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, HFONT& font,
                           LRESULT* result);

// One paint of a control: BeginPaint, the client area filled with the background the parent
// gives (ctlcolor_msg), grey text when the control is disabled, transparent text background,
// the control's font; EndPaint when it goes out of scope.
class ControlPaint {
  public:
    ControlPaint(HWND hwnd, HFONT font, UINT ctlcolor_msg);
    ~ControlPaint();
    ControlPaint(const ControlPaint&) = delete;
    ControlPaint& operator=(const ControlPaint&) = delete;
    explicit operator bool() const { return dc_ != nullptr; }
    HDC dc() const { return dc_; }
    const RECT& client() const { return client_; }

  private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_ = nullptr;
    HGDIOBJ old_font_ = nullptr;
    RECT client_{};
};

// Height of a line of text in the font, in pixels.
int line_height(HDC dc);

// Width of the text in pixels, in the DC's font.
int text_width(HDC dc, std::u16string_view text);

// A dotted one-pixel frame, as around the control that has the focus.
void draw_focus_frame(HDC dc, const RECT& rect);

} // namespace controls
} // namespace platform
