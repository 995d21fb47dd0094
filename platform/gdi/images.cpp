// Bitmaps and icons from resource DIBs. A resource DIB has no file header; SDL_LoadBMP_RW wants
// one, so a 14-byte "BM" header with the right pixel offset is put in front of a copy.
#include "gdi/surface.h"
#include "gdi/objects.h"

#include <SDL_image.h>

#include <cstring>
#include <optional>
#include <vector>

#ifdef CORVANE_HAVE_RESOURCES
#include "resources/resource_table.h"
#endif

using namespace platform::gdi;
using platform::gdi_draw_mutex;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kMaxSide = 16384;
// A compressed DIB can claim any size in a few bytes: bound what decoding may allocate.
constexpr long long kMaxPixels = 4096LL * 4096;

Uint16 u16_at(const Uint8* p) {
    return Uint16(p[0] | (p[1] << 8));
}
Uint32 u32_at(const Uint8* p) {
    return Uint32(p[0]) | (Uint32(p[1]) << 8) | (Uint32(p[2]) << 16) | (Uint32(p[3]) << 24);
}
void put16(Uint8* p, Uint32 v) {
    p[0] = Uint8(v), p[1] = Uint8(v >> 8);
}
void put32(Uint8* p, Uint32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = Uint8(v >> (8 * i));
}

// What the header of a DIB says, checked against its size.
struct DibInfo {
    Uint32 header_size = 0;
    int width = 0;
    int height = 0; // as stored: negative for top-down
    int bits = 0;
    Uint32 compression = 0;
    std::size_t pixel_offset = 0; // from the start of the DIB
    std::size_t stride = 0;       // uncompressed row length
};

constexpr Uint32 kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// An icon's DIB says twice its height (image and mask); only the image's rows are checked.
std::optional<DibInfo> parse_dib(const Uint8* d, std::size_t size, bool icon = false) {
    if (size < 12) return std::nullopt;
    DibInfo info;
    info.header_size = u32_at(d);
    std::size_t palette_entry = 4, colours = 0;
    if (info.header_size == 12) {
        info.width = u16_at(d + 4);
        info.height = u16_at(d + 6);
        if (u16_at(d + 8) != 1) return std::nullopt;
        info.bits = u16_at(d + 10);
        palette_entry = 3;
        if (info.bits <= 8) colours = std::size_t(1) << info.bits;
        info.pixel_offset = 12;
    } else if (info.header_size >= 40 && info.header_size <= 124 && size >= info.header_size) {
        info.width = static_cast<Sint32>(u32_at(d + 4));
        info.height = static_cast<Sint32>(u32_at(d + 8));
        if (u16_at(d + 12) != 1) return std::nullopt;
        info.bits = u16_at(d + 14);
        info.compression = u32_at(d + 16);
        Uint32 used = u32_at(d + 32);
        if (used > 256 && info.bits <= 8) return std::nullopt;
        colours = used ? used : (info.bits <= 8 ? std::size_t(1) << info.bits : 0);
        info.pixel_offset = info.header_size;
        if (info.header_size == 40 && info.compression == kBiBitfields) info.pixel_offset += 12;
        if (info.header_size == 40 && info.compression == kBiAlphaBitfields)
            info.pixel_offset += 16;
    } else {
        return std::nullopt;
    }
    switch (info.bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return std::nullopt;
    }
    if (colours > 65536) return std::nullopt;
    info.pixel_offset += colours * palette_entry;
    long long h = info.height < 0 ? -static_cast<long long>(info.height) : info.height;
    if (info.width <= 0 || info.width > kMaxSide || h == 0 || h > kMaxSide) return std::nullopt;
    if (info.width * h > kMaxPixels) return std::nullopt;
    info.stride = ((std::size_t(info.width) * info.bits + 31) / 32) * 4;
    if (info.pixel_offset > size) return std::nullopt;
    bool rle = info.compression == kBiRle8 || info.compression == kBiRle4;
    std::size_t rows = icon ? std::size_t(h) / 2 : std::size_t(h);
    if (!rle && info.stride * rows > size - info.pixel_offset) return std::nullopt;
    if (rle && info.height < 0) return std::nullopt;
    return info;
}

// Decodes `size` bytes of a DIB whose header may be overridden (icons halve their height).
// Returns the surface in SDL's own format for the depth.
SDL_Surface* decode_dib(const Uint8* d, std::size_t size, const DibInfo& info,
                        std::optional<int> height_override) {
    std::vector<Uint8> file(14 + size);
    file[0] = 'B';
    file[1] = 'M';
    put32(&file[2], static_cast<Uint32>(file.size()));
    put32(&file[10], static_cast<Uint32>(14 + info.pixel_offset));
    std::memcpy(&file[14], d, size);
    if (height_override) {
        if (info.header_size == 12)
            put16(&file[14 + 6], static_cast<Uint32>(*height_override));
        else
            put32(&file[14 + 8], static_cast<Uint32>(*height_override));
        if (info.header_size >= 40) put32(&file[14 + 20], 0); // image size no longer matches
    }
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    if (!rw) return nullptr;
    return SDL_LoadBMP_RW(rw, 1);
}

// An icon image (a DIB of twice the height: XOR image, then the AND mask; or a PNG) as
// ARGB8888 with alpha from the mask.
SDL_Surface* decode_icon(const Uint8* d, std::size_t size) {
    if (size >= 8 && std::memcmp(d, "\x89PNG", 4) == 0) {
        SDL_RWops* rw = SDL_RWFromConstMem(d, static_cast<int>(size));
        SDL_Surface* png = rw ? IMG_LoadTyped_RW(rw, 1, "PNG") : nullptr;
        if (!png) return nullptr;
        SDL_Surface* out = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(png);
        return out;
    }
    auto info = parse_dib(d, size, true);
    if (!info || info->height <= 0 || info->height % 2 || info->compression != kBiRgb)
        return nullptr;
    int h = info->height / 2;
    SDL_Surface* xor_image = decode_dib(d, size, *info, h);
    if (!xor_image) return nullptr;
    bool own_alpha = false;
    if (info->bits == 32) {
        // A 32-bit icon may carry its own alpha; when every alpha is 0 it has none.
        const Uint8* px = d + info->pixel_offset;
        for (std::size_t i = 3; i < info->stride * h; i += 4)
            own_alpha |= px[i] != 0;
    }
    SDL_Surface* out = SDL_ConvertSurfaceFormat(xor_image, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(xor_image);
    if (!out) return nullptr;
    std::size_t mask_stride = ((std::size_t(info->width) + 31) / 32) * 4;
    std::size_t mask_offset = info->pixel_offset + info->stride * h;
    bool have_mask = mask_offset + mask_stride * h <= size;
    for (int y = 0; y < out->h; ++y) {
        Uint32* row = pixel_row(out, y);
        // Rows are stored bottom-up; the mask's bit set means transparent.
        const Uint8* mask = have_mask ? d + mask_offset + mask_stride * (h - 1 - y) : nullptr;
        for (int x = 0; x < out->w; ++x) {
            Uint32 alpha = own_alpha ? (row[x] >> 24) : 0xFF;
            if (mask && (mask[x / 8] & (0x80 >> (x % 8)))) alpha = 0;
            row[x] = (row[x] & 0x00FFFFFFu) | (alpha << 24);
        }
    }
    SDL_SetSurfaceBlendMode(out, SDL_BLENDMODE_BLEND);
    return out;
}

HICON insert_icon(SDL_Surface* surface) {
    if (!surface) return nullptr;
    auto icon = std::make_shared<Icon>();
    icon->surface.reset(surface);
    return static_cast<HICON>(insert(icon));
}

} // namespace

namespace platform {

HBITMAP load_bitmap_from_dib(const void* dib, std::size_t size) {
    gdi_init();
    const auto* d = static_cast<const Uint8*>(dib);
    auto info = d ? parse_dib(d, size) : std::nullopt;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SDL_Surface* decoded = decode_dib(d, size, *info, std::nullopt);
    SDL_Surface* argb = gdi::to_argb(decoded);
    SDL_FreeSurface(decoded);
    if (!argb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Lock lock(gdi_draw_mutex());
    return static_cast<HBITMAP>(insert(make_bitmap(argb, info->bits)));
}

HICON load_icon_from_dib(const void* dib, std::size_t size) {
    gdi_init();
    if (!dib) return nullptr;
    SDL_Surface* s = decode_icon(static_cast<const Uint8*>(dib), size);
    if (!s) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Lock lock(gdi_draw_mutex());
    return insert_icon(s);
}

HICON load_icon_from_group(const void* group, std::size_t size, int want_size,
                           bool (*icon_by_id)(WORD, const void**, std::size_t*, void*),
                           void* context) {
    const auto* g = static_cast<const Uint8*>(group);
    if (!g || size < 6 || u16_at(g) != 0 || u16_at(g + 2) != 1) return nullptr;
    std::size_t count = u16_at(g + 4);
    if (size < 6 + count * 14) return nullptr;
    int best = -1, best_distance = 0, best_depth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Uint8* e = g + 6 + i * 14;
        int w = e[0] ? e[0] : 256;
        int depth = u16_at(e + 6);
        if (depth == 0) {
            int colours = e[2];
            depth = colours == 0 ? 8 : 0;
            while ((1 << depth) < colours)
                ++depth;
        }
        int distance = std::abs(w - want_size);
        if (best < 0 || distance < best_distance ||
            (distance == best_distance && depth > best_depth)) {
            best = static_cast<int>(i);
            best_distance = distance;
            best_depth = depth;
        }
    }
    if (best < 0) return nullptr;
    const void* data = nullptr;
    std::size_t data_size = 0;
    if (!icon_by_id(u16_at(g + 6 + best * 14 + 12), &data, &data_size, context)) return nullptr;
    return load_icon_from_dib(data, data_size);
}

} // namespace platform

#ifdef CORVANE_HAVE_RESOURCES
namespace {
bool program_icon_by_id(WORD id, const void** data, std::size_t* size, void* context) {
    auto bytes =
        platform::find_resource_data(static_cast<HMODULE>(context), RT_ICON, MAKEINTRESOURCEW(id));
    if (bytes.empty()) return false;
    *data = bytes.data();
    *size = bytes.size();
    return true;
}
} // namespace
#endif

// LoadBitmapW: the RT_BITMAP resource of the module (NULL: the program) by name or number.
HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
#ifdef CORVANE_HAVE_RESOURCES
    auto bytes = platform::find_resource_data(hInstance, RT_BITMAP, lpBitmapName);
    if (bytes.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return platform::load_bitmap_from_dib(bytes.data(), bytes.size());
#else
    (void)hInstance;
    (void)lpBitmapName;
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
#endif
}

// LoadIconW: the RT_GROUP_ICON resource by name or number, its image closest to 32 x 32.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
#ifdef CORVANE_HAVE_RESOURCES
    auto bytes = platform::find_resource_data(hInstance, RT_GROUP_ICON, lpIconName);
    if (bytes.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HICON icon = platform::load_icon_from_group(bytes.data(), bytes.size(), 32, program_icon_by_id,
                                                static_cast<void*>(hInstance));
    if (!icon) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return icon;
#else
    (void)hInstance;
    (void)lpIconName;
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
#endif
}

// DestroyIcon: frees an icon from LoadIconW.
BOOL DestroyIcon(HICON hIcon) {
    Lock lock(gdi_draw_mutex());
    if (!lookup_as<Icon>(hIcon, Kind::Icon)) return FALSE;
    erase(hIcon);
    return TRUE;
}

// DrawIcon: the icon at its own size, its transparent pixels left alone, half-transparent ones
// blended.
BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hDC);
    if (!dc) return FALSE;
    auto icon = lookup_as<Icon>(hIcon, Kind::Icon);
    if (!icon) return FALSE;
    SDL_Surface* target = dc->surface();
    if (!target) return FALSE;
    SDL_Surface* s = icon->surface.get();
    RECT at = to_target(*dc, RECT{X, Y, X + s->w, Y + s->h});
    RECT clip = intersect(at, dc->clip_rect());
    for (int y = clip.top; y < clip.bottom; ++y) {
        const Uint32* src = pixel_row(s, y - at.top);
        Uint32* out = pixel_row(target, y);
        for (int x = clip.left; x < clip.right; ++x) {
            Uint32 p = src[x - at.left], a = p >> 24;
            if (a == 0) continue;
            Uint32 q = out[x], r = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                Uint32 c =
                    (((p >> shift) & 0xFF) * a + ((q >> shift) & 0xFF) * (255 - a) + 127) / 255;
                r |= c << shift;
            }
            out[x] = 0xFF000000u | r;
        }
    }
    return TRUE;
}
