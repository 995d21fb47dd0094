// The shell's menu bar: a window on the bottom rows of the screen with one button per entry of
// the menu-bar definition, and the pop-up menus its drop-down buttons open above it.
//
// A pop-up runs its own message loop on the bar's thread, as a tracked menu does: taps and
// keys are taken by the menu while it is open (a tap outside it closes it and goes no
// further; a tap on the bar's other drop-down button opens that one instead), every other
// message is dispatched as usual. The chosen command is posted to the owner once the pop-up
// is gone, so the owner's handler (a modal dialog, say) runs from its own message loop.
#include <aygshell.h>

#include "gdi/surface.h"
#include "resources/resource_table.h"
#include "resources/templates.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int kBarHeight_px = 26;
constexpr int kButtonPadding_px = 8; // each side of a label
constexpr int kItemHeight_px = 20;
constexpr int kSeparatorHeight_px = 7;
constexpr int kItemPaddingLeft_px = 10;
constexpr int kItemPaddingRight_px = 20;
constexpr int kPopupMinWidth_px = 60;
constexpr char16_t kBarClass[] = u"menu_worker";
constexpr char16_t kPopupClass[] = u"menu_popup";

struct BarButton {
    std::u16string label;
    WORD command = 0;
    WORD state = 0;
    WORD style = 0;
    int popup = -1; // index into the menu's top level, -1 for a plain button
    RECT rect{};

    bool enabled() const { return (state & TBSTATE_ENABLED) && !(state & TBSTATE_HIDDEN); }
    bool drops_down() const { return (style & TBSTYLE_DROPDOWN) && popup >= 0; }
};

struct MenuBar {
    HWND owner = nullptr;
    std::vector<BarButton> buttons;
    MenuTemplate menu;
    COLORREF background = 0;
    int pressed = -1; // the button drawn pressed: its pop-up is open, or the pen is on it
    bool tracking = false;
};

struct Popup {
    const std::vector<MenuNode>* items = nullptr;
    std::vector<RECT> item_rects; // client coordinates
    int highlighted = -1;
};

// The label as shown: "&" marks a mnemonic on the handheld, which draws no underline; "&&"
// is a literal ampersand. A tab starts an accelerator's text, not shown in a pop-up here.
std::u16string shown_text(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\t') break;
        if (c == u'&') {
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

int text_width(HDC dc, const std::u16string& text) {
    SIZE size{};
    if (text.empty() ||
        !GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size))
        return 0;
    return size.cx;
}

bool is_separator(const MenuNode& n) {
    return (n.flags & MF_SEPARATOR) || (n.id == 0 && n.text.empty() && !n.is_popup());
}
bool is_choosable(const MenuNode& n) {
    return !is_separator(n) && !n.is_popup() && !(n.flags & (MF_GRAYED | MF_DISABLED));
}

MenuBar* bar_of(HWND hwnd) {
    return reinterpret_cast<MenuBar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}
Popup* popup_of(HWND hwnd) {
    return reinterpret_cast<Popup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

int button_at(const MenuBar& bar, POINT client) {
    for (std::size_t i = 0; i < bar.buttons.size(); ++i)
        if (PtInRect(&bar.buttons[i].rect, client) && bar.buttons[i].enabled())
            return static_cast<int>(i);
    return -1;
}

void lay_out_buttons(HWND hwnd, MenuBar& bar) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, menu_font());
    int x = 0;
    for (BarButton& b : bar.buttons) {
        int w = (b.state & TBSTATE_HIDDEN) ? 0 : text_width(dc, b.label) + 2 * kButtonPadding_px;
        if (!(b.style & TBSTYLE_AUTOSIZE)) w = std::max(w, 2 * kBarHeight_px);
        if (b.style & TBSTYLE_SEP) w = 6;
        SetRect(&b.rect, x, 1, x + w, kBarHeight_px);
        x += w;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
}

void paint_bar(HWND hwnd, MenuBar& bar) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all;
    GetClientRect(hwnd, &all);
    HBRUSH bg = CreateSolidBrush(bar.background);
    FillRect(dc, &all, bg);
    DeleteObject(bg);
    RECT line = {all.left, 0, all.right, 1};
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ old_font = SelectObject(dc, menu_font());
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
        BarButton& b = bar.buttons[i];
        if ((b.state & TBSTATE_HIDDEN) || (b.style & TBSTYLE_SEP)) continue;
        bool down = static_cast<int>(i) == bar.pressed || (b.state & TBSTATE_PRESSED);
        if (down) FillRect(dc, &b.rect, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(!b.enabled() ? COLOR_GRAYTEXT
                                     : down       ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_MENUTEXT));
        RECT r = b.rect;
        DrawTextW(dc, b.label.c_str(), static_cast<int>(b.label.size()), &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

void set_pressed(HWND hwnd, MenuBar& bar, int index) {
    if (bar.pressed == index) return;
    bar.pressed = index;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
}

// --- The pop-up window ---------------------------------------------------------------------

void paint_popup(HWND hwnd, Popup& p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all;
    GetClientRect(hwnd, &all);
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
        std::u16string text = shown_text(n.text);
        RECT t = {r.left + kItemPaddingLeft_px, r.top, r.right - 4, r.bottom};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK popup_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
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

int item_at(const Popup& p, POINT client) {
    for (std::size_t i = 0; i < p.item_rects.size(); ++i)
        if (PtInRect(&p.item_rects[i], client)) return static_cast<int>(i);
    return -1;
}

void highlight(HWND popup, Popup& p, int index) {
    if (p.highlighted == index) return;
    p.highlighted = index;
    InvalidateRect(popup, nullptr, FALSE);
    UpdateWindow(popup);
}

// Next choosable item from `from` in direction step (+1 or -1), wrapping; -1 if none.
int next_item(const Popup& p, int from, int step) {
    int n = static_cast<int>(p.items->size());
    for (int k = 1; k <= n; ++k) {
        int i = ((from + step * k) % n + n) % n;
        if (is_choosable((*p.items)[i])) return i;
    }
    return -1;
}

HWND create_popup(HWND bar_hwnd, const BarButton& button, const std::vector<MenuNode>& items,
                  Popup& p) {
    p.items = &items;
    HDC dc = GetDC(bar_hwnd);
    HGDIOBJ old = SelectObject(dc, menu_font());
    int width = kPopupMinWidth_px;
    for (const MenuNode& n : items)
        width = std::max(width, text_width(dc, shown_text(n.text)) + kItemPaddingLeft_px +
                                    kItemPaddingRight_px);
    SelectObject(dc, old);
    ReleaseDC(bar_hwnd, dc);
    int y = 1;
    for (const MenuNode& n : items) {
        int h = is_separator(n) ? kSeparatorHeight_px : kItemHeight_px;
        p.item_rects.push_back({1, y, width - 1, y + h});
        y += h;
    }
    int height = y + 1;

    RECT bar_rect;
    GetWindowRect(bar_hwnd, &bar_rect);
    int screen_w = GetSystemMetrics(SM_CXSCREEN);
    width = std::min(width, screen_w);
    int x = std::clamp<int>(bar_rect.left + button.rect.left, 0, screen_w - width);
    int top = std::max<int>(0, bar_rect.top - height);
    HWND popup =
        CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPopupClass, u"", WS_POPUP, x, top, width,
                        height, bar_hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!popup) return nullptr;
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

struct TrackResult {
    WORD command = 0;   // chosen item, or 0
    int switch_to = -1; // another drop-down button of the bar was tapped
};

// Runs the pop-up of one button until an item is chosen or it is dismissed.
TrackResult track(HWND bar_hwnd, MenuBar& bar, int button_index) {
    TrackResult result;
    const BarButton& button = bar.buttons[button_index];
    const std::vector<MenuNode>& items = bar.menu.items[button.popup].children;
    Popup p;
    HWND popup = create_popup(bar_hwnd, button, items, p);
    if (!popup) return result;
    UpdateWindow(popup);
    HWND owner = bar.owner;
    int pen_item = -1; // the item the pen went down on
    MSG m;
    for (;;) {
        if (!IsWindow(popup) || !IsWindow(bar_hwnd) || !IsWindow(owner)) break;
        BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(m.wParam)); // for the caller's own loop
            break;
        }
        if (got < 0) break;
        // A message handled while waiting may have taken the bar (with its owner) away.
        if (!IsWindow(popup) || !IsWindow(bar_hwnd)) {
            DispatchMessageW(&m);
            break;
        }
        bool done = false;
        switch (m.message) {
        case WM_LBUTTONDOWN: {
            POINT s = screen_point(m);
            RECT pr;
            GetWindowRect(popup, &pr);
            if (PtInRect(&pr, s)) {
                POINT c = s;
                ScreenToClient(popup, &c);
                pen_item = item_at(p, c);
                highlight(popup, p, pen_item >= 0 && is_choosable(items[pen_item]) ? pen_item : -1);
                break;
            }
            POINT b = s;
            ScreenToClient(bar_hwnd, &b);
            RECT br;
            GetWindowRect(bar_hwnd, &br);
            int other = PtInRect(&br, s) ? button_at(bar, b) : -1;
            if (other >= 0 && other != button_index && bar.buttons[other].drops_down())
                result.switch_to = other;
            done = true; // a tap elsewhere closes the menu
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
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done) break;
    }
    DestroyWindow(popup);
    return result;
}

void open_menus_from(HWND hwnd, MenuBar& bar, int index) {
    bar.tracking = true;
    while (index >= 0) {
        set_pressed(hwnd, bar, index);
        TrackResult r = track(hwnd, bar, index);
        if (!IsWindow(hwnd)) return; // the bar went with its owner: bar is gone too
        if (r.command) PostMessageW(bar.owner, WM_COMMAND, MAKEWPARAM(r.command, 0), 0);
        index = r.switch_to;
    }
    set_pressed(hwnd, bar, -1);
    bar.tracking = false;
}

LRESULT CALLBACK bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    MenuBar* bar = bar_of(hwnd);
    switch (msg) {
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete bar;
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        if (!bar) break;
        paint_bar(hwnd, *bar);
        return 0;
    case WM_LBUTTONDOWN: {
        // While the owner is disabled (a modal dialog is up) its menu bar is too.
        if (!bar || bar->tracking || !IsWindowEnabled(bar->owner)) return 0;
        int i = button_at(*bar, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        if (i < 0) return 0;
        if (bar->buttons[i].drops_down())
            open_menus_from(hwnd, *bar, i);
        else if (!(bar->buttons[i].style & TBSTYLE_SEP))
            set_pressed(hwnd, *bar, i);
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!bar || bar->tracking || bar->pressed < 0) return 0;
        int i = button_at(*bar, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        int was = bar->pressed;
        set_pressed(hwnd, *bar, -1);
        if (i == was)
            PostMessageW(bar->owner, WM_COMMAND, MAKEWPARAM(bar->buttons[i].command, 0), 0);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void register_classes() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = bar_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kBarClass;
        RegisterClassW(&wc);
        wc.lpfnWndProc = popup_proc;
        wc.lpszClassName = kPopupClass;
        RegisterClassW(&wc);
    });
}

// The buttons from a menu-bar definition, or from a menu's pop-ups (SHCMBF_HMENU).
bool load_definition(const SHMENUBARINFO& info, MenuBar& bar) {
    if (info.dwFlags & SHCMBF_EMPTYBAR) return true;
    LPCWSTR id = MAKEINTRESOURCEW(info.nToolBarId);
    WORD menu_id = static_cast<WORD>(info.nToolBarId);
    MenuBarTemplate def;
    if (!(info.dwFlags & SHCMBF_HMENU)) {
        auto data = find_resource_data(info.hInstRes, RT_RCDATA, id);
        if (data.empty()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return false;
        }
        if (!parse_menubar_template(data, def)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        menu_id = def.menu_id;
    }
    auto menu_data = find_resource_data(info.hInstRes, RT_MENU, MAKEINTRESOURCEW(menu_id));
    if (menu_data.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    if (!parse_menu_template(menu_data, bar.menu)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (info.dwFlags & SHCMBF_HMENU) {
        for (std::size_t i = 0; i < bar.menu.items.size(); ++i) {
            const MenuNode& n = bar.menu.items[i];
            BarButton b;
            b.label = shown_text(n.text);
            b.command = n.is_popup() ? 0 : n.id;
            b.state = (n.flags & (MF_GRAYED | MF_DISABLED)) ? 0 : TBSTATE_ENABLED;
            b.style = TBSTYLE_AUTOSIZE | (n.is_popup() ? TBSTYLE_DROPDOWN : 0);
            b.popup = n.is_popup() ? static_cast<int>(i) : -1;
            bar.buttons.push_back(b);
        }
        return true;
    }
    for (const MenuBarButton& d : def.buttons) {
        BarButton b;
        b.command = d.command;
        b.state = d.state;
        b.style = d.style;
        if (d.label_string) {
            LPCWSTR text = nullptr;
            int n = LoadStringW(info.hInstRes, d.label_string, reinterpret_cast<LPWSTR>(&text), 0);
            if (n > 0 && text) b.label = shown_text(std::u16string(text, n));
        }
        if ((d.style & TBSTYLE_DROPDOWN) && d.popup_index < bar.menu.items.size() &&
            bar.menu.items[d.popup_index].is_popup())
            b.popup = d.popup_index;
        bar.buttons.push_back(b);
    }
    return true;
}

} // namespace
} // namespace platform

using namespace platform;

BOOL SHCreateMenuBar(PSHMENUBARINFO pmbi) {
    if (!pmbi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handheld's record is 32 bytes (32-bit fields, no clrBk); this platform's is wider.
    // Both are accepted: a program built from the handheld's sources fills in 32, and every
    // field it has is at the same place in our record. With 32, clrBk is not read.
    bool has_colour = pmbi->cbSize == sizeof(SHMENUBARINFO);
    if (pmbi->cbSize != sizeof(SHMENUBARINFO) && pmbi->cbSize != SHMENUBARINFO_HANDHELD_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pmbi->hwndMB = nullptr;
    if (!IsWindow(pmbi->hwndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    register_classes();
    auto* bar = new MenuBar();
    bar->owner = pmbi->hwndParent;
    bar->background =
        (has_colour && (pmbi->dwFlags & SHCMBF_COLORBK)) ? pmbi->clrBk : GetSysColor(COLOR_MENU);
    if (!load_definition(*pmbi, *bar)) {
        delete bar;
        return FALSE;
    }
    int screen_w = GetSystemMetrics(SM_CXSCREEN);
    int screen_h = GetSystemMetrics(SM_CYSCREEN);
    DWORD style = WS_POPUP | ((pmbi->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kBarClass, u"", style, 0,
                                screen_h - kBarHeight_px, screen_w, kBarHeight_px, pmbi->hwndParent,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
        delete bar;
        return FALSE;
    }
    // Attached once the window exists: from here on its WM_NCDESTROY frees it.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bar));
    lay_out_buttons(hwnd, *bar);
    InvalidateRect(hwnd, nullptr, TRUE);
    pmbi->hwndMB = hwnd;
    return TRUE;
}
