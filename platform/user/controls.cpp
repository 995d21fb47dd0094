// Registration of the built-in classes, and what the controls share.
#include "user/controls.h"

#include "kernel/log.h"
#include "user/window_manager.h"
#include "win/dialog.h"

#include <cstdio>

namespace platform {

namespace {

// Registers five window classes and supplies the text, colour, font and paint code that their
// procedures build on. The button's procedure offers its messages to plain_control_message first
// and handles what that declines. Painting goes through ControlPaint, which calls control_brush,
// so the parent's colour handler runs inside the child's own paint. Nothing here keeps state
// between calls: text is fetched by message, and the font lives in the calling control's state.
void register_one(const char16_t* name, WNDPROC proc, int extra_bytes, HBRUSH background) {
    WNDCLASSW wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra_bytes;
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    // Not RegisterClassW: that waits for the built-in classes, which this is registering.
    if (!register_class(wc) && !find_class(name))
        log_line(LogLevel::error, "cannot register the built-in window class");
}

} // namespace

// The three controls reserve one pointer of extra bytes because track_state stores their state
// object there. The dialog class reserves what DefDlgProcW needs, and the pop-up menu has neither
// extra bytes nor a background brush.
void register_builtin_controls() {
    HBRUSH window = GetSysColorBrush(COLOR_WINDOW);
    register_one(u"static", controls::static_proc, sizeof(void*), window);
    register_one(u"edit", controls::edit_proc, sizeof(void*), window);
    register_one(u"button", controls::button_proc, sizeof(void*), window);
    register_one(controls::kDialogClass, DefDlgProcW, DLGWINDOWEXTRA, window);
    register_one(controls::kPopupMenuClass, controls::popup_menu_proc, 0, nullptr);
}

namespace controls {

// The edit procedure is left out because its WM_SETTEXT also resets the caret and notifies the
// parent, even for equal text.
bool sets_text_alone(WNDPROC proc) {
    return proc == static_proc || proc == button_proc;
}

std::u16string strip_prefix(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // For example, "&Save && E&xit&" becomes "Save & Exit": each '&' is skipped and the character
    // after it copied unexamined, so the second of a pair survives.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 == text.size()) break; // a lone '&' at the end marks nothing
            ++i;                             // the marked character, or the second '&' of "&&"
        }
        out.push_back(text[i]);
    }
    return out;
}

std::u16string window_text(HWND hwnd) {
    LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    // The extra element holds the terminator that WM_GETTEXT writes and counts in its capacity;
    // the resize below cuts it off again, along with any unused tail.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    LRESULT got =
        SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

void notify_parent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

HBRUSH control_brush(HWND control, HDC dc, UINT ctlcolor_msg) {
    // The defaults go in before the parent is asked, so colours it sets on the DC while answering
    // stay in force.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HWND parent = GetParent(control);
    HBRUSH brush = nullptr;
    if (parent) {
        brush = reinterpret_cast<HBRUSH>(SendMessageW(
            parent, ctlcolor_msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    }
    return brush ? brush : GetSysColorBrush(COLOR_WINDOW);
}

HGDIOBJ select_font(HDC dc, HFONT font) {
    return font ? SelectObject(dc, font) : nullptr;
}

bool plain_control_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, HFONT& font,
                           LRESULT* result) {
    switch (msg) {
    case WM_ERASEBKGND:
        *result = 1;
        return true;
    case WM_SETTEXT: {
        // The same text again draws the same pixels: no repaint (the reader sets the
        // coordinates line on every frame, mostly to what it shows already).
        auto text = reinterpret_cast<LPCWSTR>(lparam);
        // The comparison has to come before DefWindowProcW, which overwrites the stored text. A
        // null pointer counts as empty text.
        bool same = window_text(hwnd) == std::u16string_view(text ? text : u"");
        *result = DefWindowProcW(hwnd, msg, wparam, lparam);
        if (!same) InvalidateRect(hwnd, nullptr, TRUE);
        return true;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        *result = 0;
        return true;
    case WM_SETFONT:
        font = reinterpret_cast<HFONT>(wparam);
        if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
        *result = 0;
        return true;
    case WM_GETFONT:
        *result = reinterpret_cast<LRESULT>(font);
        return true;
    default:
        return false;
    }
}

ControlPaint::ControlPaint(HWND hwnd, HFONT font, UINT ctlcolor_msg) : hwnd_(hwnd) {
    dc_ = BeginPaint(hwnd, &ps_);
    if (!dc_) return;
    GetClientRect(hwnd, &client_);
    FillRect(dc_, &client_, control_brush(hwnd, dc_, ctlcolor_msg));
    // Grey is set after control_brush, so it overrides a text colour chosen by the parent.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc_, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc_, TRANSPARENT);
    old_font_ = select_font(dc_, font);
}

ControlPaint::~ControlPaint() {
    if (!dc_) return;
    // The DC must get its old font back before EndPaint gives it up. A null old_font_ means that
    // no font was selected.
    if (old_font_) SelectObject(dc_, old_font_);
    EndPaint(hwnd_, &ps_);
}

int line_height(HDC dc) {
    TEXTMETRICW tm{};
    if (!GetTextMetricsW(dc, &tm) || tm.tmHeight <= 0) return 11;
    return tm.tmHeight;
}

int text_width(HDC dc, std::u16string_view text) {
    if (text.empty()) return 0;
    SIZE size{};
    if (!GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size)) return 0;
    return size.cx;
}

void draw_focus_frame(HDC dc, const RECT& rect) {
    COLORREF colour = GetSysColor(COLOR_WINDOWTEXT);
    // Every second pixel is drawn: a width of 5 from 0 gives 0, 2 and 4. Right and bottom are
    // exclusive, hence the - 1 on the far edges.
    for (LONG x = rect.left; x < rect.right; x += 2) {
        SetPixel(dc, x, rect.top, colour);
        SetPixel(dc, x, rect.bottom - 1, colour);
    }
    for (LONG y = rect.top; y < rect.bottom; y += 2) {
        SetPixel(dc, rect.left, y, colour);
        SetPixel(dc, rect.right - 1, y, colour);
    }
}

} // namespace controls
} // namespace platform
