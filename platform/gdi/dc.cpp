// Device contexts and object selection; brush, pen and bitmap creation; DC attributes.
#include "gdi/surface.h"
#include "gdi/objects.h"

#include <algorithm>
#include <cstring>

using namespace platform::gdi;
using platform::gdi_draw_mutex;
using platform::Surface;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Fresh DC state: the stock brush, pen and font.
void set_defaults(Dc& dc) {
    dc.brush = std::static_pointer_cast<Brush>(stock(WHITE_BRUSH));
    dc.pen = std::static_pointer_cast<Pen>(stock(BLACK_PEN));
    dc.font = std::static_pointer_cast<Font>(stock(SYSTEM_FONT));
    dc.brush->selected++;
    dc.pen->selected++;
    dc.font->selected++;
}

void release_selected(Dc& dc) {
    for (Object* o : {static_cast<Object*>(dc.bitmap.get()), static_cast<Object*>(dc.brush.get()),
                      static_cast<Object*>(dc.pen.get()), static_cast<Object*>(dc.font.get())}) {
        if (o) o->selected--;
    }
    dc.bitmap.reset();
    dc.brush.reset();
    dc.pen.reset();
    dc.font.reset();
}

// Swaps `slot` for `next`, keeping the selection counts; returns the previous handle.
template <class T> HGDIOBJ swap_selected(std::shared_ptr<T>& slot, std::shared_ptr<T> next) {
    HGDIOBJ previous = handle_of(slot.get());
    if (slot) slot->selected--;
    next->selected++;
    slot = std::move(next);
    return previous;
}

template <class T> bool valid_attr(HDC hdc, T fn) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc) return false;
    fn(*dc);
    return true;
}

} // namespace

namespace platform {

HDC create_window_dc(Surface* target, POINT origin, RECT clip) {
    if (!target) return nullptr;
    Lock lock(gdi_draw_mutex());
    auto dc = std::make_shared<Dc>();
    dc->memory = false;
    dc->target = target;
    dc->origin = origin;
    dc->clip = intersect(clip, RECT{0, 0, target->width, target->height});
    set_defaults(*dc);
    return static_cast<HDC>(insert(dc));
}

void release_window_dc(HDC hdc) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc || dc->memory) return;
    release_selected(*dc);
    erase(hdc);
}

bool intersect_dc_clip(HDC hdc, RECT clip) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc || dc->memory) return false;
    dc->clip = intersect(dc->clip, clip);
    return true;
}

} // namespace platform

// CreateCompatibleDC: a memory DC holding the stock 1 x 1 monochrome bitmap until another is
// selected. hdc may be NULL or any valid DC.
HDC CreateCompatibleDC(HDC hdc) {
    Lock lock(gdi_draw_mutex());
    if (hdc && !lookup_dc(hdc)) return nullptr;
    auto dc = std::make_shared<Dc>();
    dc->memory = true;
    set_defaults(*dc);
    dc->bitmap = default_bitmap();
    dc->bitmap->selected++;
    return static_cast<HDC>(insert(dc));
}

// DeleteDC: frees a memory DC (window DCs belong to EndPaint and ReleaseDC: FALSE).
BOOL DeleteDC(HDC hdc) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (!dc->memory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    release_selected(*dc);
    erase(hdc);
    return TRUE;
}

// SelectObject: the previous object of the same kind, or NULL (bad handle, a bitmap into a
// window DC, a bitmap already selected into another DC).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc) return nullptr;
    auto o = lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    switch (o->kind) {
    case Kind::Bitmap: {
        auto b = std::static_pointer_cast<Bitmap>(o);
        if (!dc->memory) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (b == dc->bitmap) return h;
        if (b->selected > 0 && !b->stock) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return swap_selected(dc->bitmap, b);
    }
    case Kind::Brush:
        return swap_selected(dc->brush, std::static_pointer_cast<Brush>(o));
    case Kind::Pen:
        return swap_selected(dc->pen, std::static_pointer_cast<Pen>(o));
    case Kind::Font:
        return swap_selected(dc->font, std::static_pointer_cast<Font>(o));
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
}

// DeleteObject: frees a bitmap, brush, pen or font that no DC holds; stock objects stay.
BOOL DeleteObject(HGDIOBJ ho) {
    Lock lock(gdi_draw_mutex());
    auto o = lookup(ho);
    if (!o || o->kind == Kind::Dc || o->kind == Kind::Icon || o->kind == Kind::ImageList) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->stock) return TRUE;
    if (o->selected > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    erase(ho);
    return TRUE;
}

// GetObjectW: a BITMAP for a bitmap, a LOGFONTW for a font; returns the bytes written (the
// size needed when pv is NULL), 0 on failure.
int GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
    Lock lock(gdi_draw_mutex());
    auto o = lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto out = [&](const void* data, int size) {
        if (!pv) return size;
        if (c < size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(pv, data, size);
        return size;
    };
    switch (o->kind) {
    case Kind::Bitmap: {
        auto& b = static_cast<Bitmap&>(*o);
        BITMAP bm{};
        bm.bmType = 0;
        bm.bmWidth = b.surface->width;
        bm.bmHeight = b.surface->height;
        bm.bmWidthBytes = ((b.surface->width * b.bits_pixel + 15) / 16) * 2;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<WORD>(b.bits_pixel);
        bm.bmBits = nullptr;
        return out(&bm, sizeof bm);
    }
    case Kind::Font: {
        auto& f = static_cast<Font&>(*o);
        return out(&f.logfont, sizeof f.logfont);
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

// GetObjectType: OBJ_ kind of a handle, 0 for a bad one.
DWORD GetObjectType(HGDIOBJ h) {
    Lock lock(gdi_draw_mutex());
    auto o = lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind) {
    case Kind::Dc:
        return static_cast<Dc&>(*o).memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap:
        return OBJ_BITMAP;
    case Kind::Brush:
        return OBJ_BRUSH;
    case Kind::Pen:
        return OBJ_PEN;
    case Kind::Font:
        return OBJ_FONT;
    default:
        return 0;
    }
}

// CreateCompatibleBitmap: a white 32-bit bitmap of cx x cy; NULL for a size of 0 or less.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    Lock lock(gdi_draw_mutex());
    if (hdc && !lookup_dc(hdc)) return nullptr;
    if (cx <= 0 || cy <= 0 || cx > 8192 || cy > 8192) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = make_bitmap(platform::create_surface(cx, cy), 32);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(insert(b));
}

// CreateSolidBrush: a brush of one colour.
HBRUSH CreateSolidBrush(COLORREF color) {
    Lock lock(gdi_draw_mutex());
    auto b = std::make_shared<Brush>();
    b->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(insert(b));
}

// CreatePen: solid (any width), dashed and dotted (one pixel), or null pens.
HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
    if (iStyle != PS_SOLID && iStyle != PS_DASH && iStyle != PS_DOT && iStyle != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Lock lock(gdi_draw_mutex());
    auto p = std::make_shared<Pen>();
    p->style = iStyle;
    p->width = std::clamp(cWidth, 1, 64);
    if (iStyle != PS_SOLID) p->width = 1;
    p->color = color & 0x00FFFFFF;
    return static_cast<HPEN>(insert(p));
}

// Sets one colour attribute of a DC; the previous value, CLR_INVALID for a bad DC.
static COLORREF swap_color(HDC hdc, COLORREF Dc::*member, COLORREF color) {
    COLORREF previous = 0xFFFFFFFF;
    valid_attr(hdc, [&](Dc& dc) {
        previous = dc.*member;
        dc.*member = color & 0x00FFFFFF;
    });
    return previous;
}

static COLORREF read_color(HDC hdc, COLORREF Dc::*member) {
    COLORREF c = 0xFFFFFFFF;
    valid_attr(hdc, [&](Dc& dc) { c = dc.*member; });
    return c;
}

// SetTextColor: the previous text colour, CLR_INVALID for a bad DC.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return swap_color(hdc, &Dc::text_color, color);
}
COLORREF GetTextColor(HDC hdc) {
    return read_color(hdc, &Dc::text_color);
}
// SetBkColor: the previous background colour, CLR_INVALID for a bad DC.
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return swap_color(hdc, &Dc::bk_color, color);
}
COLORREF GetBkColor(HDC hdc) {
    return read_color(hdc, &Dc::bk_color);
}

// SetBkMode: TRANSPARENT or OPAQUE; the previous mode, 0 on failure.
int SetBkMode(HDC hdc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = 0;
    valid_attr(hdc, [&](Dc& dc) {
        previous = dc.bk_mode;
        dc.bk_mode = mode;
    });
    return previous;
}

int GetBkMode(HDC hdc) {
    int m = 0;
    valid_attr(hdc, [&](Dc& dc) { m = dc.bk_mode; });
    return m;
}

// MoveToEx: sets the current position, returning the previous one in lppt.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return valid_attr(hdc, [&](Dc& dc) {
        if (lppt) *lppt = dc.position;
        dc.position = POINT{x, y};
    });
}
