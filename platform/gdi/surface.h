// Surfaces: the memory bitmaps gdi draws into, in the screen's format, and what the rest of
// the platform (user, shell, display, testing) uses of gdi beside the API: window DCs over a
// surface, the dialog font, the pixels of icons and bitmaps, the loaders from resource bytes.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A memory bitmap: width x height pixels, each a 32-bit 0xAARRGGBB word, rows top-down,
// `stride` pixels apart. What gdi draws is opaque (alpha 0xFF); icons keep the alpha of their
// masks. Drawn into under gdi_draw_mutex().
struct Surface {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    const std::uint32_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * stride;
    }
    std::uint32_t at(int x, int y) const { return row(y)[x]; }
};

inline constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// A w x h surface filled with `fill`. nullptr when w or h is not positive or too large
// (more than 16384 a side), or memory ran out.
Surface* create_surface(int w, int h, std::uint32_t fill = kOpaqueWhite);
void destroy_surface(Surface* surface);

// A DC drawing into target: its (0, 0) is `origin` (target coordinates) and every drawing is
// clipped to `clip` (target coordinates, also clipped to the target's bounds). nullptr for a
// null target. The caller keeps target alive until release_window_dc. Fresh state:
// WHITE_BRUSH, BLACK_PEN, SYSTEM_FONT, black text on white, OPAQUE.
HDC create_window_dc(Surface* target, POINT origin, RECT clip);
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

// The icon's pixels, with alpha from its AND mask (owned by the icon: do not free; valid
// until DestroyIcon). nullptr for a bad handle.
const Surface* icon_surface(HICON icon);

// The bitmap's pixels (owned by the bitmap). nullptr for a bad handle.
const Surface* bitmap_surface(HBITMAP bitmap);

// Loaders from raw resource bytes (what the resource table holds); nullptr when malformed.
// A DIB: BITMAPCOREHEADER, BITMAPINFOHEADER or a later header, masks, palette and pixels, no
// file header; 1, 4, 8, 16, 24 or 32 bits a pixel, RLE4 and RLE8, bottom-up or top-down.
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
