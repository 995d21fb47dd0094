// Composition of the screen: the visible top-level windows' surfaces, back to front, then the
// navigation bar with the foreground window's title. It runs when a message wait is about to
// block and when someone locks the screen, so both see every finished paint.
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
bool title_presented = false;
HICON presented_icon = nullptr;

// Copies the top-left w x h pixels of src to dst at (x, y), clipped to dst.
void copy_pixels(Surface* dst, int x, int y, const Surface* src, int w, int h) {
    int sx = std::max(0, -x), sy = std::max(0, -y);
    w = std::min(w, src->width) - sx;
    h = std::min(h, src->height) - sy;
    w = std::min(w, dst->width - (x + sx));
    h = std::min(h, dst->height - (y + sy));
    if (w <= 0 || h <= 0) return;
    for (int row = 0; row < h; ++row)
        std::memcpy(dst->row(y + sy + row) + x + sx, src->row(sy + row) + sx,
                    static_cast<std::size_t>(w) * sizeof(std::uint32_t));
}

void fill_pixels(Surface* s, COLORREF c) {
    std::uint32_t p = 0xFF000000u | (std::uint32_t(GetRValue(c)) << 16) |
                      (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    for (int y = 0; y < s->height; ++y)
        std::fill_n(s->row(y), s->width, p);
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
    {
        Lock lock(wm().mutex);
        WindowManager& m = wm();
        if (!m.screen_dirty && screen_surface) return;
        m.screen_dirty = false;
        for (auto it = m.top_levels.rbegin(); it != m.top_levels.rend(); ++it) {
            Window* w = *it;
            if ((w->style & WS_VISIBLE) && !w->destroying && w->surface)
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
    {
        std::lock_guard<std::recursive_mutex> g(gdi_draw_mutex());
        fill_pixels(screen_surface, kDesktopColour);
        for (auto& l : layers) {
            // Only the window's own size: a surface may be larger while a resize settles.
            copy_pixels(screen_surface, l.rect.left, l.rect.top, l.surface.get(),
                        l.rect.right - l.rect.left, l.rect.bottom - l.rect.top);
        }
    }
    draw_nav_bar(screen_surface, title, ok);
    if (DisplayBackend* d = backends().display.load(std::memory_order_acquire)) {
        d->present(*screen_surface);
        if (!title_presented || title != presented_title) {
            d->set_title(title);
            presented_title = title;
            title_presented = true;
        }
        if (icon && icon != presented_icon) {
            if (const Surface* s = icon_surface(icon)) d->set_icon(*s);
            presented_icon = icon;
        }
    }
    Lock lock(wm().mutex);
    note_activity_locked();
}

} // namespace

void mark_screen_dirty_locked() {
    wm().screen_dirty = true;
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
