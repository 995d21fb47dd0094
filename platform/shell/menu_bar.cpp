// The shell's menu bar: a window on the bottom rows of the screen with one button per entry of
// the menu-bar definition; its drop-down buttons open their pop-up menus above it.
//
// A pop-up is tracked on the bar's thread (user/popup_menu.h). A tap that closes it on the
// bar's other drop-down button opens that one instead. The chosen command is posted to the
// owner once the pop-up is gone, so the owner's handler (a modal dialog, say) runs from its
// own message loop.
#include <aygshell.h>
#include <commctrl.h>
#include <windowsx.h>

#include "resources/resource_table.h"
#include "resources/templates.h"
#include "user/popup_menu.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int kBarHeight_px = 26;
constexpr int kButtonPadding_px = 8; // each side of a label
constexpr char16_t kBarClass[] = u"menu_worker";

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

MenuBar* bar_of(HWND hwnd) {
    return reinterpret_cast<MenuBar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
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
        int w =
            (b.state & TBSTATE_HIDDEN) ? 0 : menu_text_width(dc, b.label) + 2 * kButtonPadding_px;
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

// The bar's other drop-down button under a screen point, or -1.
int other_drop_down_at(HWND hwnd, const MenuBar& bar, int current, POINT screen) {
    RECT br;
    GetWindowRect(hwnd, &br);
    if (!PtInRect(&br, screen)) return -1;
    POINT b = screen;
    ScreenToClient(hwnd, &b);
    int other = button_at(bar, b);
    return other >= 0 && other != current && bar.buttons[other].drops_down() ? other : -1;
}

void open_menus_from(HWND hwnd, MenuBar& bar, int index) {
    bar.tracking = true;
    while (index >= 0) {
        set_pressed(hwnd, bar, index);
        const BarButton& button = bar.buttons[index];
        RECT bar_rect;
        GetWindowRect(hwnd, &bar_rect);
        POINT anchor = {bar_rect.left + button.rect.left, bar_rect.top};
        PopupMenuResult r = track_popup_menu(hwnd, bar.menu.items[button.popup].children, anchor);
        if (!IsWindow(hwnd)) return; // the bar went with its owner: bar is gone too
        if (r.command) PostMessageW(bar.owner, WM_COMMAND, MAKEWPARAM(r.command, 0), 0);
        index = r.tapped_outside ? other_drop_down_at(hwnd, bar, index, r.tap) : -1;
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

void register_bar_class() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = bar_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kBarClass;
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
            b.label = shown_menu_text(n.text);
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
            if (n > 0 && text) b.label = shown_menu_text(std::u16string(text, n));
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
    register_bar_class();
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
