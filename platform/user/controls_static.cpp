// The "static" class: a line or block of text, left-aligned, centred or right-aligned,
// wrapped at word boundaries (SS_LEFTNOWORDWRAP: one line), with mnemonic prefixes hidden
// unless SS_NOPREFIX.
#include "user/controls.h"

namespace platform::controls {

namespace {

// Keeps just a font for each window and reads the text from the window at every paint, so there is
// no second copy to keep in step. Messages go first through plain_control_message, which shares
// that font field; what it leaves reaches the switch, where painting turns the style bits into
// text formatting.
struct StaticState {
    HFONT font = nullptr;
};

void paint_static(HWND hwnd, StaticState& state) {
    ControlPaint paint(hwnd, state.font, WM_CTLCOLORSTATIC);
    if (!paint) return;
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    std::u16string text = window_text(hwnd);
    if (!(style & SS_NOPREFIX)) text = strip_prefix(text);
    // Set in both cases: the mnemonics are either stripped already or meant to show literally, so
    // DrawTextW must not interpret an ampersand itself.
    UINT format = DT_NOPREFIX;
    // The low five bits hold one type number, not separate flags, so they are compared as a whole.
    switch (style & 0x1F) {
    case SS_CENTER:
        format |= DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format |= DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_LEFTNOWORDWRAP:
        format |= DT_LEFT | DT_SINGLELINE;
        break;
    default:
        format |= DT_LEFT | DT_WORDBREAK;
        break;
    }
    RECT area = paint.client();
    if (!text.empty())
        DrawTextW(paint.dc(), text.c_str(), static_cast<int>(text.size()), &area, format);
}

} // namespace

LRESULT CALLBACK static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    StaticState* state = track_state<StaticState>(hwnd, msg);
    if (!state) return DefWindowProcW(hwnd, msg, wparam, lparam);
    LRESULT result;
    if (plain_control_message(hwnd, msg, wparam, lparam, state->font, &result)) return result;
    switch (msg) {
    case WM_PAINT:
        paint_static(hwnd, *state);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        // Without SS_NOTIFY the click is swallowed and the parent hears nothing.
        if (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY) notify_parent(hwnd, STN_CLICKED);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

} // namespace platform::controls
