// Pixels: block transfers, fills, frames, lines. Every surface GDI draws into holds 32-bit
// 0xAARRGGBB words, so the raster operations work on the words directly.
#include "gdi/surface.h"
#include "gdi/objects.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform::gdi;
using platform::gdi_draw_mutex;
using platform::Surface;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

using std::uint32_t;

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgb = 0x00FFFFFFu;

uint32_t* row(Surface* s, int y) {
    return s->row(y);
}

// Applies a raster operation that needs no source to r (target coordinates, already clipped).
bool apply_dest_rop(Surface* s, const RECT& r, DWORD rop, uint32_t pattern) {
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* p = row(s, y);
        for (int x = r.left; x < r.right; ++x) {
            switch (rop) {
            case BLACKNESS:
                p[x] = kOpaque;
                break;
            case WHITENESS:
                p[x] = kOpaque | kRgb;
                break;
            case DSTINVERT:
                p[x] = kOpaque | (~p[x] & kRgb);
                break;
            case PATCOPY:
                p[x] = pattern;
                break;
            case PATINVERT:
                p[x] = kOpaque | ((p[x] ^ pattern) & kRgb);
                break;
            default:
                return false;
            }
        }
    }
    return true;
}

bool is_dest_rop(DWORD rop) {
    return rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT || rop == PATCOPY ||
           rop == PATINVERT;
}

uint32_t combine(DWORD rop, uint32_t src, uint32_t dst) {
    switch (rop) {
    case NOTSRCCOPY:
        return kOpaque | (~src & kRgb);
    case SRCINVERT:
        return kOpaque | ((src ^ dst) & kRgb);
    case SRCAND:
        return kOpaque | (src & dst & kRgb);
    case SRCPAINT:
        return kOpaque | ((src | dst) & kRgb);
    default:
        return kOpaque | src;
    }
}

// The brush's colour as a pixel, or false for a hollow brush.
bool brush_pixel(const Brush* b, uint32_t& out) {
    if (!b || b->hollow) return false;
    out = pixel_of(b->color);
    return true;
}

void fill(Dc& dc, RECT r /* target coordinates */, uint32_t pixel) {
    fill_target(dc, r, pixel);
}

void plot(Dc& dc, const RECT& clip, int x, int y, int width, uint32_t pixel) {
    Surface* s = dc.surface();
    if (width <= 1) {
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            row(s, y)[x] = pixel;
        return;
    }
    int half = width / 2;
    RECT r = intersect(RECT{x - half, y - half, x - half + width, y - half + width}, clip);
    apply_dest_rop(s, r, PATCOPY, pixel);
}

// A line from a to b, b excluded (target coordinates), with the pen.
void line(Dc& dc, POINT a, POINT b, const Pen& pen) {
    Surface* s = dc.surface();
    if (!s || pen.style == PS_NULL) return;
    RECT clip = dc.clip_rect();
    uint32_t pixel = pixel_of(pen.color);
    int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
    int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    int x = a.x, y = a.y;
    for (int step = 0; x != b.x || y != b.y; ++step) {
        bool on = pen.style == PS_SOLID || (pen.style == PS_DASH && step % 8 < 6) ||
                  (pen.style == PS_DOT && step % 2 == 0);
        if (on) plot(dc, clip, x, y, pen.width, pixel);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

} // namespace

// BitBlt: copies cx x cy pixels from (x1, y1) of hdcSrc to (x, y) of hdc, clipped to the
// source's bounds and the target's clip. hdcSrc may be NULL for the operations that use none.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    Lock lock(gdi_draw_mutex());
    auto dst = lookup_dc(hdc);
    if (!dst) return FALSE;
    Surface* ds = dst->surface();
    if (!ds) return FALSE;
    if (cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT d = to_target(*dst, RECT{x, y, x + cx, y + cy});
    if (is_dest_rop(rop)) {
        uint32_t pattern = 0;
        if ((rop == PATCOPY || rop == PATINVERT) && !brush_pixel(dst->brush.get(), pattern))
            return TRUE;
        return apply_dest_rop(ds, intersect(d, dst->clip_rect()), rop, pattern);
    }
    if (rop != SRCCOPY && rop != NOTSRCCOPY && rop != SRCINVERT && rop != SRCAND &&
        rop != SRCPAINT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto src = lookup_dc(hdcSrc);
    if (!src) return FALSE;
    Surface* ss = src->surface();
    if (!ss) return FALSE;
    RECT sr = to_target(*src, RECT{x1, y1, x1 + cx, y1 + cy});
    int off_x = d.left - sr.left, off_y = d.top - sr.top;
    // Clip in source space to the source's bounds, then in target space to the target's clip.
    sr = intersect(sr, src->clip_rect());
    d = intersect(RECT{sr.left + off_x, sr.top + off_y, sr.right + off_x, sr.bottom + off_y},
                  dst->clip_rect());
    if (is_empty(d)) return TRUE;
    sr = RECT{d.left - off_x, d.top - off_y, d.right - off_x, d.bottom - off_y};
    int w = d.right - d.left;
    std::vector<uint32_t> line_buf(w);
    // Rows in the order that keeps an overlapping copy within one surface correct.
    bool upward = ss == ds && off_y > 0;
    for (int i = 0; i < d.bottom - d.top; ++i) {
        int r = upward ? d.bottom - d.top - 1 - i : i;
        std::memcpy(line_buf.data(), row(ss, sr.top + r) + sr.left, w * sizeof(uint32_t));
        uint32_t* out = row(ds, d.top + r) + d.left;
        if (rop == SRCCOPY) {
            for (int k = 0; k < w; ++k)
                out[k] = kOpaque | line_buf[k];
        } else {
            for (int k = 0; k < w; ++k)
                out[k] = combine(rop, line_buf[k], out[k]);
        }
    }
    return TRUE;
}

// PatBlt: PATCOPY and PATINVERT with the selected brush, BLACKNESS, WHITENESS, DSTINVERT.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    if (!is_dest_rop(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return BitBlt(hdc, x, y, w, h, nullptr, 0, 0, rop);
}

// The pixel at (x, y) of the DC, or null outside its clip.
static uint32_t* pixel_at(HDC hdc, int x, int y) {
    auto dc = lookup_dc(hdc);
    if (!dc || !dc->surface()) return nullptr;
    RECT t = to_target(*dc, RECT{x, y, x + 1, y + 1});
    RECT c = dc->clip_rect();
    if (t.left < c.left || t.left >= c.right || t.top < c.top || t.top >= c.bottom) return nullptr;
    return row(dc->surface(), t.top) + t.left;
}

// GetPixel: the colour at (x, y), CLR_INVALID outside the clip.
COLORREF GetPixel(HDC hdc, int x, int y) {
    Lock lock(gdi_draw_mutex());
    uint32_t* p = pixel_at(hdc, x, y);
    return p ? color_of(*p) : CLR_NONE;
}

// SetPixel: the colour set, or CLR_INVALID (-1) outside the clip.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    Lock lock(gdi_draw_mutex());
    uint32_t* p = pixel_at(hdc, x, y);
    if (!p) return CLR_NONE;
    *p = pixel_of(color);
    return color & kRgb;
}

// FillRect: fills *lprc (right and bottom excluded) with the brush; 0 on failure.
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hDC);
    if (!dc || !lprc) return 0;
    auto brush = lookup_brush(hbr);
    if (!brush) return 0;
    uint32_t pixel;
    if (brush_pixel(brush.get(), pixel)) fill(*dc, to_target(*dc, *lprc), pixel);
    return 1;
}

// FrameRect: a one-pixel frame just inside *lprc with the brush.
int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hDC);
    if (!dc || !lprc) return 0;
    auto brush = lookup_brush(hbr);
    if (!brush) return 0;
    uint32_t pixel;
    if (!brush_pixel(brush.get(), pixel) || is_empty(*lprc)) return 1;
    RECT r = to_target(*dc, *lprc);
    fill(*dc, RECT{r.left, r.top, r.right, r.top + 1}, pixel);
    fill(*dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, pixel);
    fill(*dc, RECT{r.left, r.top, r.left + 1, r.bottom}, pixel);
    fill(*dc, RECT{r.right - 1, r.top, r.right, r.bottom}, pixel);
    return 1;
}

// InvertRect: inverts the colours of *lprc.
BOOL InvertRect(HDC hDC, const RECT* lprc) {
    if (!lprc) return FALSE;
    return BitBlt(hDC, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top,
                  nullptr, 0, 0, DSTINVERT);
}

// Rectangle: the pen's outline on the edges of the rectangle (right, bottom excluded), the
// inside filled with the brush.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    RECT r = to_target(*dc, RECT{left, top, right, bottom});
    const Pen& pen = *dc->pen;
    int edge = pen.style == PS_NULL ? 0 : pen.width;
    uint32_t fill_pixel;
    if (brush_pixel(dc->brush.get(), fill_pixel))
        fill(*dc, RECT{r.left + edge, r.top + edge, r.right - edge, r.bottom - edge}, fill_pixel);
    if (edge == 0 || is_empty(r)) return TRUE;
    if (pen.style == PS_SOLID) {
        uint32_t p = pixel_of(pen.color);
        fill(*dc, RECT{r.left, r.top, r.right, r.top + edge}, p);
        fill(*dc, RECT{r.left, r.bottom - edge, r.right, r.bottom}, p);
        fill(*dc, RECT{r.left, r.top, r.left + edge, r.bottom}, p);
        fill(*dc, RECT{r.right - edge, r.top, r.right, r.bottom}, p);
    } else {
        POINT corners[] = {{r.left, r.top},
                           {r.right - 1, r.top},
                           {r.right - 1, r.bottom - 1},
                           {r.left, r.bottom - 1},
                           {r.left, r.top}};
        for (int i = 0; i < 4; ++i)
            line(*dc, corners[i], corners[i + 1], pen);
    }
    return TRUE;
}

// LineTo: a line with the pen from the current position to (x, y), which becomes the current
// position; the end point itself is not drawn.
BOOL LineTo(HDC hdc, int x, int y) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    POINT a = dc->position, b{x, y};
    RECT ta = to_target(*dc, RECT{a.x, a.y, a.x, a.y});
    RECT tb = to_target(*dc, RECT{b.x, b.y, b.x, b.y});
    line(*dc, POINT{ta.left, ta.top}, POINT{tb.left, tb.top}, *dc->pen);
    dc->position = b;
    return TRUE;
}
