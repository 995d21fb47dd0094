// The GDI object table and the objects in it. Internal to gdi/.
//
// Locking: one recursive mutex (gdi_draw_mutex) guards the table, every object's state, every
// DC's state, every pixel GDI writes and all FreeType calls. GDI never calls out of gdi/ while
// holding it, so callers may take it after their own locks.
#pragma once

#include "gdi/surface.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform::gdi {

class FontFace;

enum class Kind { Dc, Bitmap, Brush, Pen, Font, Icon, ImageList };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    int selected = 0; // number of DCs it is selected into
};

using SurfacePtr = std::unique_ptr<Surface>;

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    SurfacePtr surface;  // opaque
    int bits_pixel = 32; // the depth it was made or loaded with
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    COLORREF color = 0;
    bool hollow = false;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTW logfont{};
    FontFace* face = nullptr; // shared, from the font cache; never freed
    bool underline = false;
};

struct Icon : Object {
    Icon() : Object(Kind::Icon) {}
    SurfacePtr surface; // alpha from the AND mask
};

struct ImageList : Object {
    ImageList() : Object(Kind::ImageList) {}
    SurfacePtr surface; // opaque; with a mask colour, pixels of that colour are not drawn
    int cx = 0, cy = 0, count = 0;
    bool masked = false;
    std::uint32_t key = 0; // the mask colour as a pixel
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    bool memory = false;
    Surface* target = nullptr;      // window DCs: the caller's surface
    POINT origin{0, 0};             // DC (0, 0) in target coordinates
    RECT clip{0, 0, 0, 0};          // target coordinates (window DCs)
    std::shared_ptr<Bitmap> bitmap; // memory DCs: the selected bitmap
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Font> font;
    COLORREF text_color = RGB(0, 0, 0);
    COLORREF bk_color = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
    POINT position{0, 0};

    // The surface drawn into, and the clip in its coordinates (a memory DC: its bitmap's
    // bounds). Null when there is nothing to draw into.
    Surface* surface() const {
        return memory ? (bitmap ? bitmap->surface.get() : nullptr) : target;
    }
    RECT clip_rect() const;
};

// Table operations; the caller holds gdi_draw_mutex() for all of them.
HGDIOBJ insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> lookup(HGDIOBJ h);
template <class T> std::shared_ptr<T> lookup_as(HGDIOBJ h, Kind kind) {
    auto o = lookup(h);
    if (!o || o->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(o);
}
bool erase(HGDIOBJ h);
// The handle of an object in the table (reverse lookup, for SelectObject's result).
HGDIOBJ handle_of(const Object* object);

// The DC of a handle, or null (last error set).
inline std::shared_ptr<Dc> lookup_dc(HDC h) {
    return lookup_as<Dc>(h, Kind::Dc);
}
// A brush handle, or (HBRUSH)(COLOR_x + 1) resolved to the system colour's brush.
std::shared_ptr<Brush> lookup_brush(HBRUSH h);

// Stock objects, made on first use.
std::shared_ptr<Object> stock(int index);
std::shared_ptr<Bitmap> default_bitmap();

// Rectangles
RECT intersect(const RECT& a, const RECT& b);
inline bool is_empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
// A rectangle in DC coordinates moved to the DC's target coordinates.
RECT to_target(const Dc& dc, RECT r);
// Colours as opaque pixels and back.
inline std::uint32_t pixel_of(COLORREF c) {
    return 0xFF000000u | (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) |
           GetBValue(c);
}
inline COLORREF color_of(std::uint32_t p) {
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}
// Fills r (target coordinates) clipped to the DC's clip with a pixel.
void fill_target(Dc& dc, RECT r, std::uint32_t pixel);

// A new bitmap object over a surface (takes ownership; null for a null surface).
std::shared_ptr<Bitmap> make_bitmap(Surface* surface, int bits_pixel);

// Fonts: the face of a logical font (null when no font can be found), and a font object.
std::shared_ptr<Font> make_font(const LOGFONTW& lf);

} // namespace platform::gdi
