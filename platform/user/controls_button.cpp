// The "button" class: check boxes (BS_CHECKBOX, BS_AUTOCHECKBOX, which toggles itself) and
// push buttons (BS_PUSHBUTTON, BS_DEFPUSHBUTTON). A click is a tap released inside the
// button, Space pressed and released while it has the focus, or BM_CLICK; each click sends
// BN_CLICKED to the parent, after an automatic check box has toggled.
#include "user/controls.h"

#include <windowsx.h>

#include <algorithm>

namespace platform::controls {

namespace {

// Runs a button from input to repaint. The procedure turns pointer, key and BM_ messages into
// changes of a per-window ButtonState, and set_pushed or click invalidates the window when its
// look changes. The drawing happens later, in WM_PAINT, from that state and the style bits.
// Pointer, Space and BM_CLICK all end in click, which updates the check mark before it tells the
// parent. A press that loses the focus or the capture is dropped without a click.
constexpr int kTextGap = 4; // pixels between a check box's square and its text

// Made on WM_NCCREATE and freed on WM_NCDESTROY by track_state, so a reference to it is valid only
// while the window exists. The button type is not kept here but read from the style each time,
// since BM_SETSTYLE can change it.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;   // drawn pressed: the pointer or Space is down on it
    bool tracking = false; // the pointer went down on it and has not been released
    bool space_down = false;
    bool focused = false;
    HFONT font = nullptr;
};

UINT type_of(HWND hwnd) {
    return static_cast<UINT>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

bool is_check_box(UINT type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}

// Does nothing when the state is unchanged, so a drag that stays inside the button causes no
// repaints.
void set_pushed(HWND hwnd, ButtonState& s, bool pushed) {
    if (s.pushed == pushed) return;
    s.pushed = pushed;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void click(HWND hwnd, ButtonState& s) {
    UINT type = type_of(hwnd);
    if (type == BS_AUTOCHECKBOX) {
        s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        InvalidateRect(hwnd, nullptr, TRUE);
    } else if (type == BS_AUTO3STATE) {
        // Cycles unchecked (0), checked (1), indeterminate (2) and back to 0.
        s.check = (s.check + 1) % 3;
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    // Comes last because the parent's handler can destroy the button and with it s; callers also
    // leave s alone after click returns.
    notify_parent(hwnd, BN_CLICKED);
}

void paint_check_box(HDC dc, const ButtonState& s, const RECT& client, const std::u16string& text) {
    // The square is as tall as a text line but no taller than the client area, with a floor of 7
    // pixels so that the tick still has room. A line of 11 in a client height of 15 gives an
    // 11-pixel box starting 2 pixels down.
    int box = std::min<int>(line_height(dc), client.bottom - client.top);
    box = std::max(box, 7);
    int top = client.top + (client.bottom - client.top - box) / 2;
    RECT square{client.left, top, client.left + box, top + box};
    FillRect(dc, &square, GetSysColorBrush(s.pushed ? COLOR_BTNFACE : COLOR_WINDOW));
    FrameRect(dc, &square, GetSysColorBrush(COLOR_WINDOWFRAME));
    if (s.check != BST_UNCHECKED) {
        // A tick two pixels thick: down from the left third, up to the top right.
        HBRUSH ink =
            GetSysColorBrush(s.check == BST_INDETERMINATE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
        // For an 11-pixel box at the origin, x runs from 2 through the corner at 4 to 8, and y
        // goes 4, 5, 7, 6, 5, 4, 2. At the minimum size of 7, x0 and x1 are both 2, so std::max
        // keeps the division from dividing by zero.
        int x0 = square.left + 2, x1 = square.left + box / 2 - 1, x2 = square.right - 3;
        int y0 = square.top + box / 2 - 1, y1 = square.bottom - 4, y2 = square.top + 2;
        for (int x = x0; x <= x2; ++x) {
            int y = x <= x1 ? y0 + (x - x0) * (y1 - y0) / std::max(1, x1 - x0)
                            : y1 - (x - x1) * (y1 - y2) / std::max(1, x2 - x1);
            RECT dot{x, y, x + 1, y + 2};
            FillRect(dc, &dot, ink);
        }
    }
    RECT label{square.right + kTextGap, client.top, client.right, client.bottom};
    if (!text.empty()) {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (s.focused) {
        // DT_CALCRECT only measures, shrinking the rectangle to the text, so the frame hugs the
        // label and not the whole client area.
        RECT measured = label;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        int h = measured.bottom - measured.top;
        RECT frame{label.left - 1, client.top + (client.bottom - client.top - h) / 2 - 1,
                   std::min(measured.right + 1, client.right), 0};
        // The bottom is derived from the unclamped top, so the clamp on the next line must follow
        // it or the frame would shift down.
        frame.bottom = std::min<LONG>(frame.top + h + 2, client.bottom);
        frame.top = std::max(frame.top, client.top);
        draw_focus_frame(dc, frame);
    }
}

void paint_push_button(HWND hwnd, HDC dc, const ButtonState& s, const RECT& client,
                       const std::u16string& text) {
    // Covers the parent's background completely. A pressed button is shown inverted: text colour
    // as the fill, window colour for the label.
    FillRect(dc, &client, GetSysColorBrush(s.pushed ? COLOR_WINDOWTEXT : COLOR_BTNFACE));
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    FrameRect(dc, &client, frame);
    if (type_of(hwnd) == BS_DEFPUSHBUTTON) {
        RECT inner = client;
        InflateRect(&inner, -1, -1);
        FrameRect(dc, &inner, frame);
    }
    if (s.pushed) SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    RECT label = client;
    if (!text.empty()) {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (s.focused) {
        RECT inner = client;
        InflateRect(&inner, -3, -3);
        draw_focus_frame(dc, inner);
    }
}

void paint_button(HWND hwnd, ButtonState& s) {
    ControlPaint paint(hwnd, s.font, WM_CTLCOLORBTN);
    if (!paint) return;
    // Mnemonic marks are removed here, so the painters pass DT_NOPREFIX: "R&&D" arrives as "R&D",
    // and DrawTextW must not take the remaining '&' for a mark.
    std::u16string text = strip_prefix(window_text(hwnd));
    if (is_check_box(type_of(hwnd)))
        paint_check_box(paint.dc(), s, paint.client(), text);
    else
        paint_push_button(hwnd, paint.dc(), s, paint.client(), text);
}

bool inside(HWND hwnd, LPARAM lparam) {
    RECT client;
    GetClientRect(hwnd, &client);
    // The coordinates are read as signed because, with the mouse captured, the pointer can be left
    // of or above the client area.
    POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    return PtInRect(&client, p);
}

} // namespace

LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    ButtonState* state = track_state<ButtonState>(hwnd, msg);
    // There is no state before WM_NCCREATE, nor from WM_NCDESTROY on, where track_state has just
    // freed it.
    if (!state) return DefWindowProcW(hwnd, msg, wparam, lparam);
    ButtonState& s = *state;
    LRESULT result;
    if (plain_control_message(hwnd, msg, wparam, lparam, s.font, &result)) return result;
    switch (msg) {
    case WM_PAINT:
        paint_button(hwnd, s);
        return 0;
    case WM_GETDLGCODE: {
        UINT type = type_of(hwnd);
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    }
    case WM_SETFOCUS:
        s.focused = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        s.space_down = false;
        // Losing the focus cancels a press in progress, whether by pointer or Space; no BN_CLICKED
        // follows.
        if (s.tracking) ReleaseCapture();
        s.tracking = false;
        set_pushed(hwnd, s, false);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
        if (GetFocus() != hwnd) SetFocus(hwnd);
        // SetFocus runs other windows' handlers, which may destroy this button; s must not be
        // touched in that case.
        if (!IsWindow(hwnd)) return 0;
        s.tracking = true;
        SetCapture(hwnd);
        set_pushed(hwnd, s, true);
        return 0;
    case WM_MOUSEMOVE:
        // Dragging off the button shows it released and dragging back shows it pressed again,
        // while tracking stays on throughout.
        if (s.tracking) set_pushed(hwnd, s, inside(hwnd, lparam));
        return 0;
    case WM_LBUTTONUP: {
        if (!s.tracking) return 0;
        bool released_inside = inside(hwnd, lparam);
        // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED that this causes finds nothing
        // to cancel. The click waits until the button is drawn released.
        s.tracking = false;
        ReleaseCapture();
        set_pushed(hwnd, s, false);
        if (released_inside) click(hwnd, s);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (s.tracking) {
            s.tracking = false;
            set_pushed(hwnd, s, false);
        }
        return 0;
    case WM_KEYDOWN:
        // Holding Space repeats WM_KEYDOWN; space_down lets only the first one count.
        if (wparam == VK_SPACE && !s.space_down) {
            s.space_down = true;
            set_pushed(hwnd, s, true);
        }
        return 0;
    case WM_KEYUP:
        // A Space that went down while another window had the focus has not set space_down, so its
        // release does not click.
        if (wparam == VK_SPACE && s.space_down) {
            s.space_down = false;
            set_pushed(hwnd, s, false);
            click(hwnd, s);
        }
        return 0;
    case BM_GETCHECK:
        return s.check;
    case BM_SETCHECK: {
        if (!is_check_box(type_of(hwnd))) return 0;
        UINT check = static_cast<UINT>(wparam);
        // Values above 2 count as checked, and so does indeterminate on a two-state box. The
        // parent is not notified, unlike after a click.
        if (check > BST_INDETERMINATE) check = BST_CHECKED;
        if (check == BST_INDETERMINATE && type_of(hwnd) != BS_3STATE &&
            type_of(hwnd) != BS_AUTO3STATE)
            check = BST_CHECKED;
        if (check != s.check) {
            s.check = check;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case BM_GETSTATE:
        // The check value uses the low two bits and the flags lie above them: checked (1) with the
        // focus (8) reads as 9.
        return s.check | (s.pushed ? BST_PUSHED : 0) | (s.focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        set_pushed(hwnd, s, wparam != 0);
        return 0;
    case BM_SETSTYLE: {
        LONG style = GetWindowLongW(hwnd, GWL_STYLE);
        // Only the type bits are replaced; the other style bits and the check state stay as they
        // were.
        SetWindowLongW(hwnd, GWL_STYLE,
                       (style & ~BS_TYPEMASK) | (static_cast<LONG>(wparam) & BS_TYPEMASK));
        if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK:
        // A click by message skips the pressed look and leaves the focus where it is; a disabled
        // button ignores it.
        if (IsWindowEnabled(hwnd)) click(hwnd, s);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

} // namespace platform::controls
