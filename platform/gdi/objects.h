// The GDI object table and the objects in it. Internal to gdi/.
//
// Locking: one recursive mutex (gdi_draw_mutex) guards the table, every object's state, every
// DC's state, every pixel GDI writes and all SDL2_ttf calls. GDI never calls out of gdi/ while
// holding it, so callers may take it after their own locks.
#pragma once

#include <windows.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>
#include <string>

namespace platform::gdi {

enum class Kind { Dc, Bitmap, Brush, Pen, Font, Icon, ImageList };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    int selected = 0; // number of DCs it is selected into
};

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    SurfacePtr surface;  // ARGB8888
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
    TTF_Font* ttf = nullptr; // shared, from the font cache; never closed
    bool underline = false;
};

struct Icon : Object {
    Icon() : Object(Kind::Icon) {}
    SurfacePtr surface; // ARGB8888 with alpha from the AND mask
};

struct ImageList : Object {
    ImageList() : Object(Kind::ImageList) {}
    SurfacePtr surface; // ARGB8888, the mask colour as its colour key when masked
    int cx = 0, cy = 0, count = 0;
    bool masked = false;
    Uint32 key = 0; // mask colour in the surface's format
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    bool memory = false;
    SDL_Surface* target = nullptr;  // window DCs: the caller's surface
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
    SDL_Surface* surface() const {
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
// Colours as ARGB8888 pixels and back.
inline Uint32 pixel_of(COLORREF c) {
    return 0xFF000000u | (Uint32(GetRValue(c)) << 16) | (Uint32(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF color_of(Uint32 p) {
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}
inline Uint32* pixel_row(SDL_Surface* s, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
}
// Fills r (target coordinates) clipped to the DC's clip with an ARGB8888 pixel.
void fill_target(Dc& dc, RECT r, Uint32 pixel);

// A new bitmap object from an ARGB8888 surface (takes ownership).
std::shared_ptr<Bitmap> make_bitmap(SDL_Surface* argb, int bits_pixel);
// A copy of any surface as ARGB8888 (opaque when it has no alpha); null on failure.
SDL_Surface* to_argb(SDL_Surface* s);

// Fonts: the TTF font for a pixel size and weight (cached); null when the font file is missing.
TTF_Font* ttf_font(int pixel_size, bool bold);
std::shared_ptr<Font> make_font(const LOGFONTW& lf);

} // namespace platform::gdi
