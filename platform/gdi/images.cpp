// Bitmaps and icons from resource DIBs, decoded here: the header (core, info or a later one),
// bit-field masks, palette, then rows of 1, 4, 8, 16, 24 or 32 bits a pixel, plain or RLE4 and
// RLE8, bottom-up or top-down, into an opaque surface in the screen's format.
#include "gdi/objects.h"
#include "gdi/surface.h"
#include "resources/resource_table.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace platform::gdi;
using platform::gdi_draw_mutex;
using platform::Surface;
using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kMaxSide = 16384;
// A compressed DIB can claim any size in a few bytes: bound what decoding may allocate.
constexpr long long kMaxPixels = 4096LL * 4096;

uint16_t u16_at(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t u32_at(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// What the header of a DIB says, checked against its size.
struct DibInfo {
    uint32_t header_size = 0;
    int width = 0;
    int height = 0; // as stored: negative for top-down
    int bits = 0;
    uint32_t compression = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha (16 and 32 bits)
    std::size_t palette_offset = 0;   // from the start of the DIB
    std::size_t palette_entry = 4;    // bytes an entry: 3 for a core header
    std::size_t colours = 0;          // palette entries
    std::size_t pixel_offset = 0;
    std::size_t stride = 0; // uncompressed row length
};

// An icon's DIB says twice its height (image and mask); only the image's rows are checked.
std::optional<DibInfo> parse_dib(const uint8_t* d, std::size_t size, bool icon = false) {
    if (size < 12) return std::nullopt;
    DibInfo info;
    info.header_size = u32_at(d);
    std::size_t mask_bytes = 0;
    if (info.header_size == 12) {
        info.width = u16_at(d + 4);
        info.height = u16_at(d + 6);
        if (u16_at(d + 8) != 1) return std::nullopt;
        info.bits = u16_at(d + 10);
        info.palette_entry = 3;
        if (info.bits <= 8) info.colours = std::size_t(1) << info.bits;
    } else if (info.header_size >= 40 && info.header_size <= 124 && size >= info.header_size) {
        info.width = static_cast<int32_t>(u32_at(d + 4));
        info.height = static_cast<int32_t>(u32_at(d + 8));
        if (u16_at(d + 12) != 1) return std::nullopt;
        info.bits = u16_at(d + 14);
        info.compression = u32_at(d + 16);
        uint32_t used = u32_at(d + 32);
        if (used > 256 && info.bits <= 8) return std::nullopt;
        info.colours = used ? used : (info.bits <= 8 ? std::size_t(1) << info.bits : 0);
        // The masks follow a plain info header, and are part of every later one.
        if (info.header_size == 40 && info.compression == kBiBitfields) mask_bytes = 12;
        if (info.header_size == 40 && info.compression == kBiAlphaBitfields) mask_bytes = 16;
        if (info.compression == kBiBitfields || info.compression == kBiAlphaBitfields) {
            std::size_t have = info.header_size == 40 ? mask_bytes : info.header_size - 40;
            if (size < 40 + std::min<std::size_t>(have, 16)) return std::nullopt;
            for (std::size_t i = 0; i < 4 && 4 * (i + 1) <= have; ++i)
                info.masks[i] = u32_at(d + 40 + 4 * i);
        }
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
    switch (info.compression) {
    case kBiRgb:
        break;
    case kBiRle8:
        if (info.bits != 8) return std::nullopt;
        break;
    case kBiRle4:
        if (info.bits != 4) return std::nullopt;
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (info.bits != 16 && info.bits != 32) return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    if (info.colours > 65536) return std::nullopt;
    info.palette_offset = info.header_size + mask_bytes;
    info.pixel_offset = info.palette_offset + info.colours * info.palette_entry;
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

// One channel of a bit-field pixel, widened to 8 bits by repeating its bits (5 bits 10110
// become 10110101), so that full scale stays full scale.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }
    uint32_t operator()(uint32_t pixel) const {
        if (!bits) return 0;
        uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
        uint32_t out = 0;
        int at = 8 - bits;
        for (; at > 0; at -= bits)
            out |= v << at;
        return (out | (v >> -at)) & 0xFF;
    }
};

// The pixels of a DIB, `rows` of them (an icon: its image half), top row first. With `alpha`,
// a 32-bit DIB keeps its alpha channel; otherwise every pixel is opaque.
Surface* decode_dib(const uint8_t* d, std::size_t size, const DibInfo& info, int rows, bool alpha) {
    Surface* out = platform::create_surface(info.width, rows, 0xFF000000u);
    if (!out) return nullptr;
    // The palette as opaque pixels; an index past its end shows black.
    std::vector<uint32_t> palette(info.bits <= 8 ? std::size_t(1) << info.bits : 0, 0xFF000000u);
    for (std::size_t i = 0; i < palette.size() && i < info.colours; ++i) {
        const uint8_t* e = d + info.palette_offset + i * info.palette_entry;
        palette[i] = 0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
    }
    bool top_down = info.height < 0;
    auto target_row = [&](int stored) { return out->row(top_down ? stored : rows - 1 - stored); };
    const uint8_t* pixels = d + info.pixel_offset;
    std::size_t available = size - info.pixel_offset;

    if (info.compression == kBiRle8 || info.compression == kBiRle4) {
        // Runs and escapes: 0 0 ends a row, 0 1 ends the picture, 0 2 dx dy moves on, 0 n
        // copies n literal pixels (padded to a 16-bit boundary). Pixels never written keep
        // palette entry 0; a run past the edge is cut off there.
        bool four = info.compression == kBiRle4;
        int x = 0, y = 0;
        auto put = [&](uint32_t index) {
            if (x >= 0 && x < info.width && y >= 0 && y < rows) target_row(y)[x] = palette[index];
            ++x;
        };
        for (int yy = 0; yy < rows; ++yy)
            std::fill_n(target_row(yy), info.width, palette.empty() ? 0xFF000000u : palette[0]);
        std::size_t i = 0;
        while (i + 1 < available && y < rows) {
            uint8_t count = pixels[i], value = pixels[i + 1];
            i += 2;
            if (count > 0) {
                for (int k = 0; k < count; ++k)
                    put(four ? (k % 2 ? value & 0x0F : value >> 4) : value);
            } else if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (i + 1 >= available) break;
                x += pixels[i];
                y += pixels[i + 1];
                i += 2;
            } else {
                std::size_t bytes = four ? (value + 1) / 2 : value;
                if (i + bytes > available) break;
                for (int k = 0; k < value; ++k)
                    put(four ? (k % 2 ? pixels[i + k / 2] & 0x0F : pixels[i + k / 2] >> 4)
                             : pixels[i + k]);
                i += (bytes + 1) & ~std::size_t(1);
            }
        }
        return out;
    }

    uint32_t masks[4] = {info.masks[0], info.masks[1], info.masks[2], info.masks[3]};
    if (info.compression == kBiRgb && info.bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
    } else if (info.compression == kBiRgb && info.bits == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000u;
    }
    Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha_channel(masks[3]);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* in = pixels + static_cast<std::size_t>(r) * info.stride;
        uint32_t* o = target_row(r);
        for (int x = 0; x < info.width; ++x) {
            switch (info.bits) {
            case 1:
                o[x] = palette[(in[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                o[x] = palette[x % 2 ? in[x / 2] & 0x0F : in[x / 2] >> 4];
                break;
            case 8:
                o[x] = palette[in[x]];
                break;
            case 24:
                o[x] = 0xFF000000u | (uint32_t(in[3 * x + 2]) << 16) |
                       (uint32_t(in[3 * x + 1]) << 8) | in[3 * x];
                break;
            default: {
                uint32_t v = info.bits == 16 ? u16_at(in + 2 * x) : u32_at(in + 4 * x);
                uint32_t a = alpha && alpha_channel.bits ? alpha_channel(v) : 0xFF;
                o[x] = (a << 24) | (red(v) << 16) | (green(v) << 8) | blue(v);
                break;
            }
            }
        }
    }
    return out;
}

// An icon image (a DIB of twice the height: XOR image, then the AND mask) with alpha from the
// mask, or from its own alpha channel when it is a 32-bit image that has one.
Surface* decode_icon(const uint8_t* d, std::size_t size) {
    auto info = parse_dib(d, size, true);
    if (!info || info->height <= 0 || info->height % 2 || info->compression != kBiRgb)
        return nullptr;
    int h = info->height / 2;
    bool own_alpha = false;
    if (info->bits == 32) {
        // A 32-bit icon may carry its own alpha; when every alpha is 0 it has none.
        const uint8_t* px = d + info->pixel_offset;
        for (std::size_t i = 3; i < info->stride * h; i += 4)
            own_alpha |= px[i] != 0;
    }
    Surface* out = decode_dib(d, size, *info, h, own_alpha);
    if (!out) return nullptr;
    std::size_t mask_stride = ((std::size_t(info->width) + 31) / 32) * 4;
    std::size_t mask_offset = info->pixel_offset + info->stride * h;
    bool have_mask = mask_offset + mask_stride * h <= size;
    for (int y = 0; y < out->height; ++y) {
        uint32_t* row = out->row(y);
        // Rows are stored bottom-up; the mask's bit set means transparent.
        const uint8_t* mask = have_mask ? d + mask_offset + mask_stride * (h - 1 - y) : nullptr;
        for (int x = 0; x < out->width; ++x) {
            uint32_t a = own_alpha ? (row[x] >> 24) : 0xFF;
            if (mask && (mask[x / 8] & (0x80 >> (x % 8)))) a = 0;
            row[x] = (row[x] & 0x00FFFFFFu) | (a << 24);
        }
    }
    return out;
}

HICON insert_icon(Surface* surface) {
    if (!surface) return nullptr;
    auto icon = std::make_shared<Icon>();
    icon->surface.reset(surface);
    return static_cast<HICON>(insert(icon));
}

} // namespace

namespace platform {

HBITMAP load_bitmap_from_dib(const void* dib, std::size_t size) {
    const auto* d = static_cast<const uint8_t*>(dib);
    auto info = d ? parse_dib(d, size) : std::nullopt;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Surface* decoded = decode_dib(d, size, *info, std::abs(info->height), false);
    if (!decoded) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Lock lock(gdi_draw_mutex());
    return static_cast<HBITMAP>(insert(make_bitmap(decoded, info->bits)));
}

HICON load_icon_from_dib(const void* dib, std::size_t size) {
    if (!dib) return nullptr;
    Surface* s = decode_icon(static_cast<const uint8_t*>(dib), size);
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
    const auto* g = static_cast<const uint8_t*>(group);
    if (!g || size < 6 || u16_at(g) != 0 || u16_at(g + 2) != 1) return nullptr;
    std::size_t count = u16_at(g + 4);
    if (size < 6 + count * 14) return nullptr;
    int best = -1, best_distance = 0, best_depth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* e = g + 6 + i * 14;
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

// LoadBitmapW: the RT_BITMAP resource of the module (NULL: the program) by name or number.
HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
    auto bytes = platform::find_resource_data(hInstance, RT_BITMAP, lpBitmapName);
    if (bytes.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return platform::load_bitmap_from_dib(bytes.data(), bytes.size());
}

// LoadIconW: the RT_GROUP_ICON resource by name or number, its image closest to 32 x 32.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    auto bytes = platform::find_resource_data(hInstance, RT_GROUP_ICON, lpIconName);
    if (bytes.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HICON icon = platform::load_icon_from_group(bytes.data(), bytes.size(), 32, program_icon_by_id,
                                                static_cast<void*>(hInstance));
    if (!icon) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return icon;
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
    Surface* target = dc->surface();
    if (!target) return FALSE;
    const Surface* s = icon->surface.get();
    RECT at = to_target(*dc, RECT{X, Y, X + s->width, Y + s->height});
    RECT clip = intersect(at, dc->clip_rect());
    for (int y = clip.top; y < clip.bottom; ++y) {
        const uint32_t* src = s->row(y - at.top);
        uint32_t* out = target->row(y);
        for (int x = clip.left; x < clip.right; ++x) {
            uint32_t p = src[x - at.left], a = p >> 24;
            if (a == 0) continue;
            uint32_t q = out[x], r = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t c =
                    (((p >> shift) & 0xFF) * a + ((q >> shift) & 0xFF) * (255 - a) + 127) / 255;
                r |= c << shift;
            }
            out[x] = 0xFF000000u | r;
        }
    }
    return TRUE;
}
