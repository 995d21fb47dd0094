// The "edit" class: one line of text with a caret and a selection. Typing replaces the
// selection; Backspace and Delete remove it or one character; Left, Right, Home and End move
// the caret (with Shift they extend the selection); a tap puts the caret at the nearest
// character boundary, a drag selects. EM_LIMITTEXT bounds what typing can add; ES_AUTOHSCROLL
// scrolls the text to keep the caret in view, and without it typing stops at the right edge.
// Every change by the user or by WM_SETTEXT sends EN_UPDATE and EN_CHANGE to the parent.
#include "user/controls.h"

#include <windowsx.h>

#include <algorithm>

namespace platform::controls {

namespace {

constexpr size_t kDefaultLimit = 0x7FFFFFFE;
constexpr int kMargin = 2; // pixels between the border and the text

struct EditState {
    std::u16string text;
    size_t caret = 0;  // the moving end of the selection
    size_t anchor = 0; // the fixed end; equal to caret when nothing is selected
    size_t limit = kDefaultLimit;
    int scroll_px = 0; // how far the text is scrolled left
    HFONT font = nullptr;
    bool focused = false;
    bool tracking = false; // a drag with the pointer is selecting
    bool modified = false;
    bool read_only = false;

    size_t sel_start() const { return std::min(caret, anchor); }
    size_t sel_end() const { return std::max(caret, anchor); }
    bool has_selection() const { return caret != anchor; }
};

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// Caret steps never split a surrogate pair.
size_t prev_index(const std::u16string& text, size_t i) {
    if (i == 0) return 0;
    if (i >= 2 && is_low_surrogate(text[i - 1]) && is_high_surrogate(text[i - 2])) return i - 2;
    return i - 1;
}
size_t next_index(const std::u16string& text, size_t i) {
    if (i >= text.size()) return text.size();
    if (i + 1 < text.size() && is_high_surrogate(text[i]) && is_low_surrogate(text[i + 1]))
        return i + 2;
    return i + 1;
}

LONG style_of(HWND hwnd) {
    return GetWindowLongW(hwnd, GWL_STYLE);
}

// What is shown: the text, or as many '*' for ES_PASSWORD.
std::u16string shown_text(HWND hwnd, const EditState& s) {
    if (style_of(hwnd) & ES_PASSWORD) return std::u16string(s.text.size(), u'*');
    return s.text;
}

// The rectangle the text is drawn in, inside the border and the margins.
RECT format_rect(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    int inset = (style_of(hwnd) & WS_BORDER ? 1 : 0) + kMargin;
    r.left += inset;
    r.right -= inset;
    if (r.right < r.left) r.right = r.left;
    return r;
}

// A DC of the control with its font, for measuring outside a paint.
class MeasureDc {
  public:
    MeasureDc(HWND hwnd, HFONT font) : hwnd_(hwnd), dc_(GetDC(hwnd)) {
        if (dc_) old_ = select_font(dc_, font);
    }
    ~MeasureDc() {
        if (!dc_) return;
        if (old_) SelectObject(dc_, old_);
        ReleaseDC(hwnd_, dc_);
    }
    MeasureDc(const MeasureDc&) = delete;
    MeasureDc& operator=(const MeasureDc&) = delete;
    HDC get() const { return dc_; }

  private:
    HWND hwnd_;
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

int prefix_width(HDC dc, const std::u16string& shown, size_t count) {
    return text_width(dc, std::u16string_view(shown).substr(0, count));
}

// Scrolls so that the caret stays inside the format rectangle.
void keep_caret_visible(HWND hwnd, EditState& s) {
    if (!(style_of(hwnd) & ES_AUTOHSCROLL)) {
        s.scroll_px = 0;
        return;
    }
    MeasureDc dc(hwnd, s.font);
    if (!dc.get()) return;
    RECT fr = format_rect(hwnd);
    int width = std::max<int>(1, fr.right - fr.left);
    std::u16string shown = shown_text(hwnd, s);
    int caret_x = prefix_width(dc.get(), shown, s.caret);
    if (caret_x < s.scroll_px)
        s.scroll_px = caret_x;
    else if (caret_x - s.scroll_px > width - 1)
        s.scroll_px = caret_x - width + 1;
    // Do not leave empty space on the right when the text could fill it.
    int total = text_width(dc.get(), shown);
    if (total - s.scroll_px < width - 1) s.scroll_px = std::max(0, total - width + 1);
}

// The character boundary nearest to x (client coordinates).
size_t hit_test(HWND hwnd, const EditState& s, int x) {
    MeasureDc dc(hwnd, s.font);
    if (!dc.get()) return s.caret;
    RECT fr = format_rect(hwnd);
    std::u16string shown = shown_text(hwnd, s);
    int target = x - fr.left + s.scroll_px;
    size_t best = 0;
    int best_distance = target < 0 ? -target : target;
    for (size_t i = next_index(s.text, 0); i <= s.text.size(); i = next_index(s.text, i)) {
        int d = prefix_width(dc.get(), shown, i) - target;
        if (d < 0) d = -d;
        if (d < best_distance) best = i, best_distance = d;
        if (i == s.text.size()) break;
    }
    return best;
}

void refuse(HWND hwnd) {
    MessageBeep(0);
    notify_parent(hwnd, EN_MAXTEXT);
}

// Keeps the window manager's copy of the text (what GetWindowTextW may read without asking
// the control) equal to the control's own.
void sync_window_text(HWND hwnd, const EditState& s) {
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.text.c_str()));
}

// After every change of the text: redraw, then tell the parent (last: it may change us again).
void text_changed(HWND hwnd, EditState& s, bool by_user) {
    if (by_user) s.modified = true;
    sync_window_text(hwnd, s);
    keep_caret_visible(hwnd, s);
    InvalidateRect(hwnd, nullptr, TRUE);
    notify_parent(hwnd, EN_UPDATE);
    notify_parent(hwnd, EN_CHANGE);
}

void moved(HWND hwnd, EditState& s) {
    keep_caret_visible(hwnd, s);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Replaces the selection with `insert`, within the limit (and, without ES_AUTOHSCROLL, within
// the width). False, with a beep and EN_MAXTEXT, when nothing of it fits.
bool replace_selection(HWND hwnd, EditState& s, std::u16string insert, bool by_user) {
    size_t start = s.sel_start(), end = s.sel_end();
    size_t kept = s.text.size() - (end - start);
    size_t room = s.limit > kept ? s.limit - kept : 0;
    if (insert.size() > room) {
        insert.resize(room);
        if (!insert.empty() && is_high_surrogate(insert.back())) insert.pop_back();
        if (insert.empty()) {
            refuse(hwnd);
            return false;
        }
    }
    std::u16string next = s.text.substr(0, start) + insert + s.text.substr(end);
    if (!insert.empty() && !(style_of(hwnd) & ES_AUTOHSCROLL)) {
        MeasureDc dc(hwnd, s.font);
        RECT fr = format_rect(hwnd);
        std::u16string shown =
            style_of(hwnd) & ES_PASSWORD ? std::u16string(next.size(), u'*') : next;
        if (dc.get() && text_width(dc.get(), shown) > fr.right - fr.left) {
            refuse(hwnd);
            return false;
        }
    }
    s.text = std::move(next);
    s.caret = s.anchor = start + insert.size();
    text_changed(hwnd, s, by_user);
    return true;
}

void delete_range(HWND hwnd, EditState& s, size_t start, size_t end) {
    if (start >= end) return;
    s.text.erase(start, end - start);
    s.caret = s.anchor = start;
    text_changed(hwnd, s, true);
}

void on_key(HWND hwnd, EditState& s, WPARAM vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (vk) {
    case VK_LEFT:
        if (s.has_selection() && !shift)
            s.caret = s.sel_start();
        else
            s.caret = prev_index(s.text, s.caret);
        break;
    case VK_RIGHT:
        if (s.has_selection() && !shift)
            s.caret = s.sel_end();
        else
            s.caret = next_index(s.text, s.caret);
        break;
    case VK_HOME:
        s.caret = 0;
        break;
    case VK_END:
        s.caret = s.text.size();
        break;
    case VK_DELETE:
        if (s.read_only) return;
        if (s.has_selection())
            delete_range(hwnd, s, s.sel_start(), s.sel_end());
        else
            delete_range(hwnd, s, s.caret, next_index(s.text, s.caret));
        return;
    default:
        return;
    }
    if (!shift) s.anchor = s.caret;
    moved(hwnd, s);
}

void on_char(HWND hwnd, EditState& s, char16_t c) {
    if (c == u'\b') {
        if (s.read_only) return;
        if (s.has_selection())
            delete_range(hwnd, s, s.sel_start(), s.sel_end());
        else
            delete_range(hwnd, s, prev_index(s.text, s.caret), s.caret);
        return;
    }
    if (c < 0x20 || c == 0x7F) return; // other control characters are not text
    if (s.read_only) {
        MessageBeep(0);
        return;
    }
    if ((style_of(hwnd) & ES_NUMBER) && (c < u'0' || c > u'9')) {
        MessageBeep(0);
        return;
    }
    replace_selection(hwnd, s, std::u16string(1, c), true);
}

void paint_edit(HWND hwnd, EditState& s) {
    LONG style = style_of(hwnd);
    bool editable = IsWindowEnabled(hwnd) && !s.read_only;
    ControlPaint paint(hwnd, s.font, editable ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    if (!paint) return;
    HDC dc = paint.dc();
    if (style & WS_BORDER) FrameRect(dc, &paint.client(), GetSysColorBrush(COLOR_WINDOWFRAME));

    RECT fr = format_rect(hwnd);
    int lh = line_height(dc);
    int y = fr.top + (fr.bottom - fr.top - lh) / 2;
    int x0 = fr.left - s.scroll_px;
    std::u16string shown = shown_text(hwnd, s);

    auto run = [&](size_t from, size_t to, bool selected) {
        if (from >= to) return;
        int x = x0 + prefix_width(dc, shown, from);
        COLORREF old_text = 0, old_bk = 0;
        if (selected) {
            old_text = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            old_bk = SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
            SetBkMode(dc, OPAQUE);
        } else {
            SetBkMode(dc, TRANSPARENT);
        }
        ExtTextOutW(dc, x, y, ETO_CLIPPED, &fr, shown.c_str() + from, static_cast<UINT>(to - from),
                    nullptr);
        if (selected) {
            SetTextColor(dc, old_text);
            SetBkColor(dc, old_bk);
        }
    };
    bool show_selection = s.focused || (style & ES_NOHIDESEL);
    if (show_selection && s.has_selection()) {
        run(0, s.sel_start(), false);
        run(s.sel_start(), s.sel_end(), true);
        run(s.sel_end(), shown.size(), false);
    } else {
        run(0, shown.size(), false);
    }
    if (s.focused) {
        int cx = x0 + prefix_width(dc, shown, s.caret);
        if (cx >= fr.left && cx < fr.right) {
            RECT caret{cx, y, cx + 1, y + lh};
            FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }
}

LRESULT copy_text_out(const std::u16string& text, WPARAM capacity, LPARAM buffer) {
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    if (!out || capacity == 0) return 0;
    size_t n = std::min<size_t>(text.size(), capacity - 1);
    text.copy(out, n);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

} // namespace

LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    EditState* state = track_state<EditState>(hwnd, msg);
    if (!state) return DefWindowProcW(hwnd, msg, wparam, lparam);
    EditState& s = *state;
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        if (cs && cs->lpszName) s.text = cs->lpszName;
        s.read_only = (style_of(hwnd) & ES_READONLY) != 0;
        sync_window_text(hwnd, s);
        return 0;
    }
    case WM_PAINT:
        paint_edit(hwnd, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        moved(hwnd, s);
        return 0;
    case WM_SETTEXT: {
        auto* text = reinterpret_cast<const WCHAR*>(lparam);
        s.text = text ? text : u"";
        s.caret = s.anchor = 0;
        s.scroll_px = 0;
        s.modified = false;
        text_changed(hwnd, s, false);
        return TRUE;
    }
    case WM_GETTEXT:
        return copy_text_out(s.text, wparam, lparam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(s.text.size());
    case WM_SETFONT:
        s.font = reinterpret_cast<HFONT>(wparam);
        keep_caret_visible(hwnd, s);
        if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s.font);
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFOCUS:
        s.focused = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        notify_parent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        s.tracking = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        notify_parent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN:
        on_key(hwnd, s, wparam);
        return 0;
    case WM_CHAR:
        on_char(hwnd, s, static_cast<char16_t>(wparam));
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        if (!IsWindow(hwnd)) return 0;
        s.caret = hit_test(hwnd, s, GET_X_LPARAM(lparam));
        if (GetKeyState(VK_SHIFT) >= 0) s.anchor = s.caret;
        s.tracking = true;
        SetCapture(hwnd);
        moved(hwnd, s);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s.tracking && (wparam & MK_LBUTTON)) {
            size_t at = hit_test(hwnd, s, GET_X_LPARAM(lparam));
            if (at != s.caret) {
                s.caret = at;
                moved(hwnd, s);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s.tracking) {
            s.tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        s.tracking = false;
        return 0;
    case EM_SETSEL: {
        auto start = static_cast<long long>(static_cast<INT_PTR>(wparam));
        auto end = static_cast<long long>(lparam);
        auto len = static_cast<long long>(s.text.size());
        if (start < 0) {
            s.anchor = s.caret; // -1: no selection, the caret stays
        } else {
            if (end < 0 || end > len) end = len;
            if (start > len) start = len;
            s.anchor = static_cast<size_t>(start);
            s.caret = static_cast<size_t>(end);
        }
        moved(hwnd, s);
        return 0;
    }
    case EM_GETSEL: {
        DWORD start = static_cast<DWORD>(s.sel_start()), end = static_cast<DWORD>(s.sel_end());
        if (wparam) *reinterpret_cast<DWORD*>(wparam) = start;
        if (lparam) *reinterpret_cast<DWORD*>(lparam) = end;
        return MAKELRESULT(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF));
    }
    case EM_LIMITTEXT:
        s.limit = wparam ? static_cast<size_t>(wparam) : kDefaultLimit;
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(s.limit);
    case EM_GETMODIFY:
        return s.modified;
    case EM_SETMODIFY:
        s.modified = wparam != 0;
        return 0;
    case EM_SETREADONLY: {
        s.read_only = wparam != 0;
        LONG style = style_of(hwnd);
        SetWindowLongW(hwnd, GWL_STYLE, s.read_only ? style | ES_READONLY : style & ~ES_READONLY);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case WM_CLEAR:
        if (!s.read_only && s.has_selection()) delete_range(hwnd, s, s.sel_start(), s.sel_end());
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

} // namespace platform::controls
