// Composition of the screen: the visible top-level windows' surfaces, back to front, then the
// navigation bar with the foreground window's title. It runs when someone locks the screen,
// and, when a display shows the screen, when a message wait is about to block; both see every
// finished paint. Only the part of the screen that changed since the last composition (the
// union of what the paints since then may have drawn) is composed again and presented.
#include "user/screen.h"

#include "user/display_backend.h"
#include "gdi/surface.h"
#include "kernel/backends.h"
#include "user/window_manager.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr COLORREF kDesktopColour = RGB(200, 208, 224);
constexpr COLORREF kNavBarColour = RGB(16, 48, 120);
constexpr COLORREF kNavTextColour = RGB(255, 255, 255);

struct Layer {
    SurfacePtr surface;
    RECT rect;
};

std::mutex& screen_mutex() {
    static auto* m = new std::mutex();
    return *m;
}
Surface* screen_surface = nullptr; // guarded by screen_mutex
std::u16string presented_title;    // guarded by screen_mutex
HICON presented_icon = nullptr;
// The display the title and icon went to: one installed later (a test's window, after the
// headless default) is given them too.
const DisplayBackend* presented_to = nullptr;
std::u16string nav_title; // what the navigation bar on screen_surface shows; screen_mutex
bool nav_ok = false;
bool nav_drawn = false;

constexpr RECT kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

RECT intersection(const RECT& a, const RECT& b) {
    RECT r;
    IntersectRect(&r, &a, &b);
    return r;
}

bool is_empty(const RECT& r) {
    return IsRectEmpty(&r);
}

RECT bounds(const RECT& a, const RECT& b) {
    RECT r;
    UnionRect(&r, &a, &b);
    return r;
}

// Copies the top-left w x h pixels of src to dst at (x, y), clipped to `clip` (dst
// coordinates) and to dst.
void copy_pixels(Surface* dst, int x, int y, const Surface* src, int w, int h, const RECT& clip) {
    RECT to = intersection(RECT{x, y, x + std::min(w, src->width), y + std::min(h, src->height)},
                           intersection(clip, RECT{0, 0, dst->width, dst->height}));
    if (is_empty(to)) return;
    auto bytes = static_cast<std::size_t>(to.right - to.left) * sizeof(std::uint32_t);
    for (LONG row = to.top; row < to.bottom; ++row)
        std::memcpy(dst->row(row) + to.left, src->row(row - y) + (to.left - x), bytes);
}

void copy_pixels(Surface* dst, int x, int y, const Surface* src, int w, int h) {
    copy_pixels(dst, x, y, src, w, h, RECT{0, 0, dst->width, dst->height});
}

void fill_pixels(Surface* s, COLORREF c, const RECT& area) {
    std::uint32_t p = 0xFF000000u | (std::uint32_t(GetRValue(c)) << 16) |
                      (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    RECT r = intersection(area, RECT{0, 0, s->width, s->height});
    for (LONG y = r.top; y < r.bottom; ++y)
        std::fill_n(s->row(y) + r.left, r.right - r.left, p);
}

// Whether a display shows the screen. Headless, nobody does until a test reads it
// (lock_screen): composing at every paint would copy pixels nobody looks at.
bool screen_presented() {
    return backends().display.get().shows_frames();
}

void draw_nav_bar(Surface* screen, const std::u16string& title, bool ok) {
    HDC hdc = create_window_dc(screen, POINT{0, 0}, kNavBarRect);
    if (!hdc) return;
    HBRUSH bar = CreateSolidBrush(kNavBarColour);
    HBRUSH white = CreateSolidBrush(kNavTextColour);
    RECT r = kNavBarRect;
    FillRect(hdc, &r, bar);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, kNavTextColour);
    RECT text{6, 0, ok ? kNavOkRect.left - 4 : kNavBarRect.right - 6, kNavBarRect.bottom};
    DrawTextW(hdc, title.c_str(), static_cast<int>(title.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (ok) {
        RECT b = kNavOkRect;
        FrameRect(hdc, &b, white);
        DrawTextW(hdc, u"ok", 2, &b, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    DeleteObject(bar);
    DeleteObject(white);
    release_window_dc(hdc);
}

void compose_locked_screen() {
    std::vector<Layer> layers;
    std::u16string title;
    bool ok = false;
    HICON icon = nullptr;
    RECT dirty;
    {
        Lock lock(wm().mutex);
        WindowManager& m = wm();
        if (!m.screen_dirty && screen_surface) return;
        dirty = screen_surface ? intersection(m.screen_dirty_rect, kWholeScreen) : kWholeScreen;
        m.screen_dirty = false;
        m.screen_dirty_rect = RECT{0, 0, 0, 0};
        for (auto it = m.top_levels.rbegin(); it != m.top_levels.rend(); ++it) {
            Window* w = *it;
            if ((w->style & WS_VISIBLE) && !w->destroying && w->surface &&
                !is_empty(intersection(w->rect, dirty)))
                layers.push_back({w->surface, w->rect});
        }
        if (Window* a = find_window_locked(m.active)) {
            title = a->text;
            ok = a->nav_ok;
            icon = a->cls->wc.hIcon;
        }
    }
    if (!screen_surface) {
        screen_surface = create_surface(kScreenWidth, kScreenHeight);
        if (!screen_surface) return;
    }
    // The bar is drawn whole, over whatever was composed under it.
    if (!nav_drawn || title != nav_title || ok != nav_ok) dirty = bounds(dirty, kNavBarRect);
    bool bar = !is_empty(intersection(dirty, kNavBarRect));
    if (bar) dirty = bounds(dirty, kNavBarRect);
    if (!is_empty(dirty)) {
        std::lock_guard<std::recursive_mutex> g(gdi_draw_mutex());
        fill_pixels(screen_surface, kDesktopColour, dirty);
        for (auto& l : layers) {
            // Only the window's own size: a surface may be larger while a resize settles.
            copy_pixels(screen_surface, l.rect.left, l.rect.top, l.surface.get(),
                        l.rect.right - l.rect.left, l.rect.bottom - l.rect.top, dirty);
        }
    }
    if (bar) {
        draw_nav_bar(screen_surface, title, ok);
        nav_title = title;
        nav_ok = ok;
        nav_drawn = true;
    }
    DisplayBackend& d = backends().display.get();
    if (!is_empty(dirty)) d.present(*screen_surface, dirty);
    bool new_display = presented_to != &d;
    if (new_display || title != presented_title) {
        d.set_title(title);
        presented_title = title;
    }
    if (icon && (new_display || icon != presented_icon)) {
        if (const Surface* s = icon_surface(icon)) d.set_icon(*s);
        presented_icon = icon;
    }
    presented_to = &d;
    Lock lock(wm().mutex);
    note_activity_locked();
}

} // namespace

void mark_screen_dirty_locked() {
    WindowManager& m = wm();
    m.screen_dirty = true;
    m.screen_dirty_rect = kWholeScreen;
}

void mark_screen_dirty_locked(const RECT& screen_rect) {
    RECT r = intersection(screen_rect, kWholeScreen);
    if (is_empty(r)) return;
    WindowManager& m = wm();
    m.screen_dirty = true;
    m.screen_dirty_rect = bounds(m.screen_dirty_rect, r);
}

bool screen_to_compose_locked() {
    return wm().screen_dirty && screen_presented();
}

void compose_screen_if_dirty() {
    {
        Lock lock(wm().mutex);
        if (!wm().screen_dirty) return;
    }
    std::lock_guard<std::mutex> g(screen_mutex());
    compose_locked_screen();
}

SurfacePtr make_window_surface(int w, int h) {
    Surface* s = create_surface(w, h);
    if (!s) return nullptr;
    return SurfacePtr(s, [](Surface* p) { destroy_surface(p); });
}

void resize_window_surface(Window* w) {
    SurfacePtr next = make_window_surface(std::max(w->width(), 1), std::max(w->height(), 1));
    if (!next) return; // keep the old surface: a smaller picture is better than none
    if (w->surface) {
        std::lock_guard<std::recursive_mutex> g(gdi_draw_mutex());
        copy_pixels(next.get(), 0, 0, w->surface.get(), w->surface->width, w->surface->height);
    }
    w->surface = std::move(next);
    mark_screen_dirty_locked();
}

const Surface* lock_screen() {
    screen_mutex().lock();
    compose_locked_screen();
    return screen_surface;
}

void unlock_screen() {
    screen_mutex().unlock();
}

void set_nav_ok_button(HWND top_level, bool shown) {
    Lock lock(wm().mutex);
    Window* w = top_level_of(find_window_locked(top_level));
    if (!w || w->nav_ok == shown) return;
    w->nav_ok = shown;
    if (w->hwnd == wm().active) mark_screen_dirty_locked();
}

HWND foreground_window() {
    return GetForegroundWindow();
}

} // namespace platform
