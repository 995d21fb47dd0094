// Image lists: a strip of equally wide images cut from a bitmap, with an optional mask colour
// kept as the SDL colour key of a copy in the screen's format (ARGB8888). Keying after the
// conversion matters: on a paletted surface the key would be the nearest palette entry.
#include "gdi/surface.h"
#include "gdi/objects.h"

using namespace platform::gdi;
using platform::gdi_draw_mutex;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
} // namespace

namespace platform {

HIMAGELIST image_list_from_bitmap(HBITMAP bitmap, int cx, COLORREF mask) {
    Lock lock(gdi_draw_mutex());
    auto b = lookup_as<Bitmap>(bitmap, Kind::Bitmap);
    if (!b) return nullptr;
    SDL_Surface* src = b->surface.get();
    if (cx <= 0 || cx > src->w) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SDL_Surface* copy = to_argb(src);
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto list = std::make_shared<ImageList>();
    list->surface.reset(copy);
    list->cx = cx;
    list->cy = src->h;
    list->count = src->w / cx;
    if (mask != CLR_NONE) {
        Uint32 key = mask == CLR_DEFAULT ? pixel_row(copy, 0)[0] : pixel_of(mask & 0x00FFFFFF);
        SDL_SetColorKey(copy, SDL_TRUE, key);
        list->masked = true;
        list->key = key;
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
    SDL_Surface* target = dc->surface();
    if (!target) return FALSE;
    SDL_Surface* s = list->surface.get();
    Uint32 key = 0;
    bool keyed = SDL_GetColorKey(s, &key) == 0;
    bool draw_mask = (fStyle & ILD_MASK) != 0;
    RECT at = to_target(*dc, RECT{x, y, x + list->cx, y + list->cy});
    RECT clip = intersect(at, dc->clip_rect());
    for (int ty = clip.top; ty < clip.bottom; ++ty) {
        const Uint32* src = pixel_row(s, ty - at.top) + i * list->cx;
        Uint32* out = pixel_row(target, ty);
        for (int tx = clip.left; tx < clip.right; ++tx) {
            Uint32 p = src[tx - at.left];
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
