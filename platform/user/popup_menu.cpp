// Pop-up menus: the window that shows a menu's items above a point of the screen, and the
// loop that tracks taps and keys on it and returns the chosen command.
#include "user/popup_menu.h"

#include <windowsx.h>

#include "gdi/surface.h"
#include "user/controls.h"

#include <algorithm>

namespace platform {
namespace {

// The row heights and paddings below fix the geometry that measuring, painting and hit testing
// share through the rectangles made in create_popup.
constexpr int kItemHeight_px = 20;
constexpr int kSeparatorHeight_px = 7;
constexpr int kItemPaddingLeft_px = 10;
constexpr int kItemPaddingRight_px = 20;
constexpr int kPopupMinWidth_px = 60;

// State of one open menu. It lives on the stack of track_popup_menu, and the window holds a bare
// pointer to it, so the window must go first. The items are borrowed from the caller.
struct Popup {
    const std::vector<MenuNode>* items = nullptr;
    // Same indices as items, separators included.
    std::vector<RECT> item_rects; // client coordinates
    // Index of the lit item, or -1. Only choosable items are ever lit, so Enter needs no further
    // check.
    int highlighted = -1;
};

// An entry with no id, text or submenu counts as a separator even without the flag.
bool is_separator(const MenuNode& n) {
    return (n.flags & MF_SEPARATOR) || (n.id == 0 && n.text.empty() && !n.is_popup());
}
// Items that open a submenu are drawn in the normal colour but cannot be chosen here.
bool is_choosable(const MenuNode& n) {
    return !is_separator(n) && !n.is_popup() && !(n.flags & (MF_GRAYED | MF_DISABLED));
}

// Null until create_popup has stored the pointer; messages sent during window creation therefore
// get default handling.
Popup* popup_of(HWND hwnd) {
    return reinterpret_cast<Popup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void paint_popup(HWND hwnd, Popup& p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all;
    GetClientRect(hwnd, &all);
    // System and stock brushes are shared, so none is deleted here.
    FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
    FrameRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ old_font = SelectObject(dc, menu_font());
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < p.item_rects.size(); ++i) {
        const MenuNode& n = (*p.items)[i];
        RECT r = p.item_rects[i];
        if (is_separator(n)) {
            RECT line = {r.left + 2, (r.top + r.bottom) / 2, r.right - 2,
                         (r.top + r.bottom) / 2 + 1};
            FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
            continue;
        }
        bool lit = static_cast<int>(i) == p.highlighted;
        if (lit) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(!is_choosable(n) && !n.is_popup() ? COLOR_GRAYTEXT
                                     : lit                             ? COLOR_HIGHLIGHTTEXT
                                                                       : COLOR_MENUTEXT));
        std::u16string text = shown_menu_text(n.text);
        RECT t = {r.left + kItemPaddingLeft_px, r.top, r.right - 4, r.bottom};
        // The ampersands are already resolved, so DT_NOPREFIX keeps a literal one from being read
        // as a mnemonic again.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // The old font goes back in before EndPaint gives up the DC.
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

// Right and bottom edges are outside a rectangle, so neighbouring rows never both match. The frame
// gives -1, while a separator gives its own index, so callers test is_choosable themselves.
int item_at(const Popup& p, POINT client) {
    for (std::size_t i = 0; i < p.item_rects.size(); ++i)
        if (PtInRect(&p.item_rects[i], client)) return static_cast<int>(i);
    return -1;
}

void highlight(HWND popup, Popup& p, int index) {
    if (p.highlighted == index) return;
    p.highlighted = index;
    // No erase is needed, since the paint fills the whole client area. UpdateWindow then shows the
    // change at once instead of waiting for the loop.
    InvalidateRect(popup, nullptr, FALSE);
    UpdateWindow(popup);
}

// Next choosable item from `from` in direction step (+1 or -1), wrapping; -1 if none.
int next_item(const Popup& p, int from, int step) {
    int n = static_cast<int>(p.items->size());
    for (int k = 1; k <= n; ++k) {
        // Adding n before the second modulo keeps the index from going negative: with n = 3, from
        // 0 and step -1, it is (-1 + 3) % 3 = 2. The last round comes back to `from`, so a lone
        // choosable item stays lit. An empty menu never gets here.
        int i = ((from + step * k) % n + n) % n;
        if (is_choosable((*p.items)[i])) return i;
    }
    return -1;
}

HWND create_popup(HWND owner, const std::vector<MenuNode>& items, POINT anchor, Popup& p) {
    p.items = &items;
    // Measured in the font that paint_popup uses, so that labels fit.
    HDC dc = GetDC(owner);
    HGDIOBJ old = SelectObject(dc, menu_font());
    int width = kPopupMinWidth_px;
    for (const MenuNode& n : items)
        width = std::max(width, menu_text_width(dc, shown_menu_text(n.text)) + kItemPaddingLeft_px +
                                    kItemPaddingRight_px);
    SelectObject(dc, old);
    ReleaseDC(owner, dc);
    // One pixel is left on each side for the frame. Item, separator, item gives rows 1-21, 21-28
    // and 28-48, and a height of 49.
    int y = 1;
    for (const MenuNode& n : items) {
        int h = is_separator(n) ? kSeparatorHeight_px : kItemHeight_px;
        p.item_rects.push_back({1, y, width - 1, y + h});
        y += h;
    }
    int height = y + 1;

    int screen_w = GetSystemMetrics(SM_CXSCREEN);
    // Must precede the clamp, whose upper bound would otherwise be negative.
    width = std::min(width, screen_w);
    int x = std::clamp<int>(anchor.x, 0, screen_w - width);
    // With anchor.y 300 and height 49 the top is 251; a menu taller than the space above starts at
    // 0.
    int top = std::max<int>(0, anchor.y - height);
    HWND popup =
        CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, controls::kPopupMenuClass, u"", WS_POPUP,
                        x, top, width, height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!popup) return nullptr;
    // Stored before the window is shown, so the first paint finds its items.
    SetWindowLongPtrW(popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
    ShowWindow(popup, SW_SHOWNOACTIVATE);
    return popup;
}

// Where a mouse message's point is on the screen.
POINT screen_point(const MSG& m) {
    POINT pt = {GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    ClientToScreen(m.hwnd, &pt);
    return pt;
}

// The owner and the windows up its owner chain: the menu goes when any of them does.
std::vector<HWND> owner_chain(HWND owner) {
    std::vector<HWND> chain;
    // The cap of 64 bounds the walk.
    for (HWND h = owner; h && chain.size() < 64; h = GetWindow(h, GW_OWNER))
        chain.push_back(h);
    return chain;
}

bool all_alive(const std::vector<HWND>& windows) {
    return std::all_of(windows.begin(), windows.end(), [](HWND h) { return IsWindow(h); });
}

} // namespace

LRESULT CALLBACK controls::popup_menu_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        return 1; // the paint covers everything
    case WM_PAINT:
        if (Popup* p = popup_of(hwnd)) {
            paint_popup(hwnd, *p);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::u16string shown_menu_text(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\t') break;
        if (c == u'&') {
            // "&&" yields one ampersand, and a lone one at the end is dropped: "&Open\tCtrl+O"
            // becomes "Open".
            if (++i == text.size()) break;
            c = text[i];
        }
        out += c;
    }
    return out;
}

HFONT menu_font() {
    return dialog_font(u"System", 8);
}

int menu_text_width(HDC dc, const std::u16string& text) {
    SIZE size{};
    // A failed measurement also counts as width 0.
    if (text.empty() ||
        !GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size))
        return 0;
    return size.cx;
}

PopupMenuResult track_popup_menu(HWND owner, const std::vector<MenuNode>& items, POINT anchor) {
    PopupMenuResult result;
    Popup p;
    HWND popup = create_popup(owner, items, anchor, p);
    if (!popup) return result;
    UpdateWindow(popup);
    // Taken once while the owner lives, as the chain can't be followed from a destroyed window.
    std::vector<HWND> chain = owner_chain(owner);
    int pen_item = -1; // the item the pen went down on
    MSG m;
    for (;;) {
        if (!IsWindow(popup) || !all_alive(chain)) break;
        BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) {
            // The exit code is passed on, and the result keeps command 0.
            PostQuitMessage(static_cast<int>(m.wParam)); // for the caller's own loop
            break;
        }
        if (got < 0) break;
        // A message handled while waiting may have taken the owner (with the pop-up) away.
        if (!IsWindow(popup) || !IsWindow(owner)) {
            // The message has already left the queue, so it would be lost if not dispatched here.
            DispatchMessageW(&m);
            break;
        }
        // A break inside the switch leaves only the switch; this flag ends the loop.
        bool done = false;
        switch (m.message) {
        case WM_LBUTTONDOWN: {
            // The message may be for any window of this thread, so points are compared on the
            // screen.
            POINT s = screen_point(m);
            RECT pr;
            GetWindowRect(popup, &pr);
            if (PtInRect(&pr, s)) {
                POINT c = s;
                ScreenToClient(popup, &c);
                // Set for a separator or greyed item too: the pen may go down there and slide to a
                // choosable one.
                pen_item = item_at(p, c);
                highlight(popup, p, pen_item >= 0 && is_choosable(items[pen_item]) ? pen_item : -1);
                break;
            }
            result.tapped_outside = true; // a tap elsewhere closes the menu
            result.tap = s;
            done = true;
            break;
        }
        case WM_MOUSEMOVE:
            if (pen_item >= 0 && (m.wParam & MK_LBUTTON)) {
                POINT c = screen_point(m);
                ScreenToClient(popup, &c);
                int i = item_at(p, c);
                highlight(popup, p, i >= 0 && is_choosable(items[i]) ? i : -1);
            }
            break;
        case WM_LBUTTONUP: {
            POINT c = screen_point(m);
            ScreenToClient(popup, &c);
            int i = item_at(p, c);
            // The item under the pen at release is the one chosen: down on item 0, up on item 2
            // returns the id of item 2. Releasing elsewhere leaves the menu open.
            if (pen_item >= 0 && i >= 0 && is_choosable(items[i])) {
                result.command = items[i].id;
                done = true;
            }
            pen_item = -1;
            break;
        }
        case WM_KEYDOWN:
            if (m.wParam == VK_ESCAPE) {
                done = true;
            } else if (m.wParam == VK_UP || m.wParam == VK_DOWN) {
                int step = m.wParam == VK_UP ? -1 : 1;
                // With nothing lit, Down starts at -1 and tries item 0 first; Up starts at 0 and
                // wraps to the last item.
                int from = p.highlighted >= 0 ? p.highlighted : (step > 0 ? -1 : 0);
                highlight(popup, p, next_item(p, from, step));
            } else if (m.wParam == VK_RETURN && p.highlighted >= 0) {
                result.command = items[p.highlighted].id;
                done = true;
            }
            break;
        case WM_KEYUP:
        case WM_CHAR:
        case WM_LBUTTONDBLCLK:
            break; // the menu has them
        default:
            // Paints of the pop-up and of other windows on this thread go through here, so they
            // stay live while the menu is open.
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done) break;
    }
    // Needed before returning, because the window still points at the local p.
    DestroyWindow(popup);
    return result;
}

} // namespace platform
