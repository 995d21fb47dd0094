// Image lists: a strip of equally wide images cut from a bitmap, with an optional mask colour
// as a colour key: pixels of exactly that colour are not drawn. The bitmap is already in the
// screen's format, so the key is compared with the colours as drawn, never with a palette
// entry that merely comes close.
#include <commctrl.h>

#include "gdi/surface.h"
#include "gdi/objects.h"

#include <cstdint>
#include <new>

using namespace platform::gdi;
using platform::gdi_draw_mutex;
using platform::Surface;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
} // namespace

namespace platform {

HIMAGELIST image_list_from_bitmap(HBITMAP bitmap, int cx, COLORREF mask) {
    Lock lock(gdi_draw_mutex());
    auto b = lookup_as<Bitmap>(bitmap, Kind::Bitmap);
    if (!b) return nullptr;
    const Surface* src = b->surface.get();
    if (cx <= 0 || cx > src->width) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_shared<ImageList>();
    try {
        list->surface = std::make_unique<Surface>(*src);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    list->cx = cx;
    list->cy = src->height;
    list->count = src->width / cx;
    if (mask != CLR_NONE) {
        list->masked = true;
        list->key = mask == CLR_DEFAULT ? src->at(0, 0) : pixel_of(mask & 0x00FFFFFF);
    }
    return static_cast<HIMAGELIST>(insert(list));
}

} // namespace platform

// ImageList_LoadImageW: an image list from an RT_BITMAP resource (IMAGE_BITMAP only; growth is
// ignored, the list's size being that of the bitmap).
HIMAGELIST ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int /*cGrow*/, COLORREF crMask,
                                UINT uType, UINT uFlags) {
    if (uType != IMAGE_BITMAP || (uFlags & LR_LOADFROMFILE)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HBITMAP bitmap = LoadBitmapW(hi, lpbmp);
    if (!bitmap) return nullptr;
    HIMAGELIST list = platform::image_list_from_bitmap(bitmap, cx, crMask);
    DeleteObject(bitmap);
    return list;
}

// ImageList_Draw: image i at (x, y) of the DC, clipped to its clip. With a mask colour only
// the other pixels are drawn; ILD_MASK draws the mask (black: image, white: transparent).
BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle) {
    Lock lock(gdi_draw_mutex());
    auto list = lookup_as<ImageList>(himl, Kind::ImageList);
    if (!list) return FALSE;
    auto dc = lookup_dc(hdcDst);
    if (!dc) return FALSE;
    if (i < 0 || i >= list->count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Surface* target = dc->surface();
    if (!target) return FALSE;
    const Surface* s = list->surface.get();
    std::uint32_t key = list->key;
    bool keyed = list->masked;
    bool draw_mask = (fStyle & ILD_MASK) != 0;
    RECT at = to_target(*dc, RECT{x, y, x + list->cx, y + list->cy});
    RECT clip = intersect(at, dc->clip_rect());
    for (int ty = clip.top; ty < clip.bottom; ++ty) {
        const std::uint32_t* src = s->row(ty - at.top) + i * list->cx;
        std::uint32_t* out = target->row(ty);
        for (int tx = clip.left; tx < clip.right; ++tx) {
            std::uint32_t p = src[tx - at.left];
            bool transparent = keyed && (p & 0x00FFFFFF) == (key & 0x00FFFFFF);
            if (draw_mask)
                out[tx] = transparent ? 0xFFFFFFFFu : 0xFF000000u;
            else if (!transparent)
                out[tx] = 0xFF000000u | p;
        }
    }
    return TRUE;
}

// ImageList_Destroy: frees the list.
BOOL ImageList_Destroy(HIMAGELIST himl) {
    Lock lock(gdi_draw_mutex());
    if (!lookup_as<ImageList>(himl, Kind::ImageList)) return FALSE;
    erase(himl);
    return TRUE;
}

// ImageList_GetImageCount: the number of images, 0 for a bad handle.
int ImageList_GetImageCount(HIMAGELIST himl) {
    Lock lock(gdi_draw_mutex());
    auto list = lookup_as<ImageList>(himl, Kind::ImageList);
    return list ? list->count : 0;
}

// ImageList_GetIconSize: the size of one image.
BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
    Lock lock(gdi_draw_mutex());
    auto list = lookup_as<ImageList>(himl, Kind::ImageList);
    if (!list || !cx || !cy) return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}
