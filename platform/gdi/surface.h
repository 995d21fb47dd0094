// What the rest of the platform uses of the graphics layer: surfaces, window DCs, the dialog
// font, screenshots, icons as SDL surfaces. Every surface here is ARGB8888, opaque.
#pragma once

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

struct SDL_Surface;

namespace platform {

// Makes sure SDL (no subsystem: surfaces only) and SDL2_ttf are initialised; idempotent,
// thread-safe. Every function below calls it itself.
void gdi_init();

// A w x h ARGB8888 surface, filled white. nullptr when w or h is not positive or memory ran out.
SDL_Surface* create_surface(int w, int h);
void destroy_surface(SDL_Surface* surface);

// A DC drawing into target (ARGB8888, as create_surface makes it; nullptr for any other
// format): its (0, 0) is `origin` (target coordinates) and every drawing is clipped to `clip`
// (target coordinates, also clipped to the target's bounds). The caller keeps target alive
// until release_window_dc. Fresh state: WHITE_BRUSH, BLACK_PEN, SYSTEM_FONT,
// black text on white, OPAQUE.
HDC create_window_dc(SDL_Surface* target, POINT origin, RECT clip);
void release_window_dc(HDC hdc);
// Narrows the DC's clip to `clip` (target coordinates) intersected with its current one.
bool intersect_dc_clip(HDC hdc, RECT clip);

// Held by GDI while it writes pixels or renders text (recursive). Hold it to read a surface
// that GDI may be drawing into from another thread.
std::recursive_mutex& gdi_draw_mutex();

// The font of a dialog template: face and point size. Every face is DejaVu Sans; "System"
// 8 pt (and any 8 pt) is 9 px. Shared and cached: never free it. nullptr on failure.
HFONT dialog_font(const std::u16string& face, int point_size);
// Average character width and the height of dialog_font(face, point_size), for dialog units:
// x pixels = x units * cx / 4, y pixels = y units * cy / 8.
SIZE dialog_base_units(const std::u16string& face, int point_size);

// Writes a surface as PNG (SDL2_image). False with nothing written on failure.
bool save_png(SDL_Surface* surface, const std::string& path);

// The icon's pixels as an ARGB8888 surface with alpha from its AND mask (owned by the icon:
// do not free; valid until DestroyIcon). nullptr for a bad handle.
SDL_Surface* icon_surface(HICON icon);

// The bitmap's pixels (ARGB8888, owned by the bitmap). nullptr for a bad handle.
SDL_Surface* bitmap_surface(HBITMAP bitmap);

// Loaders from raw resource bytes (what the resource table holds); nullptr when malformed.
// A DIB: BITMAPINFOHEADER (or a later header), masks, palette and pixels, no file header.
HBITMAP load_bitmap_from_dib(const void* dib, std::size_t size);
// An RT_GROUP_ICON directory; `icon_by_id` gives the bytes of the RT_ICON of that id (a DIB
// of twice the height: XOR image, then the 1-bit AND mask), or false. The entry closest to
// want_size (ties: the deepest colours) is taken.
HICON load_icon_from_group(const void* group, std::size_t size, int want_size,
                           bool (*icon_by_id)(WORD id, const void** data, std::size_t* size,
                                              void* context),
                           void* context);
// A single RT_ICON image (DIB of twice the height with its AND mask).
HICON load_icon_from_dib(const void* dib, std::size_t size);
// An image list cut from a bitmap (the bitmap is copied; the caller keeps its own).
HIMAGELIST image_list_from_bitmap(HBITMAP bitmap, int cx, COLORREF mask);

} // namespace platform
