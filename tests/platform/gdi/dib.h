// Builds resource-style DIBs (no file header) in memory for the graphics tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace gdi_test {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A BITMAPINFOHEADER DIB. For bits <= 8, `palette` holds 0x00RRGGBB entries and `pixel`
// returns an index; for 24 bits `pixel` returns 0x00RRGGBB. Rows bottom-up unless top_down.
// `mask_rows` appends a 1-bit AND mask (icons: set = transparent) and doubles the height.
inline Bytes make_dib(int w, int h, int bits, const std::vector<std::uint32_t>& palette,
                      const std::function<std::uint32_t(int x, int y)>& pixel,
                      bool top_down = false,
                      const std::function<bool(int x, int y)>& transparent = nullptr) {
    Bytes b;
    put(b, 40, 4);
    put(b, static_cast<std::uint32_t>(w), 4);
    int stored_h = transparent ? 2 * h : h;
    put(b, static_cast<std::uint32_t>(top_down ? -stored_h : stored_h), 4);
    put(b, 1, 2);
    put(b, static_cast<std::uint32_t>(bits), 2);
    put(b, 0, 4); // BI_RGB
    put(b, 0, 4);
    put(b, 2835, 4);
    put(b, 2835, 4);
    put(b, static_cast<std::uint32_t>(palette.size()), 4);
    put(b, 0, 4);
    for (auto c : palette)
        put(b, c, 4); // stored B, G, R, 0
    int stride = ((w * bits + 31) / 32) * 4;
    for (int r = 0; r < h; ++r) {
        int y = top_down ? r : h - 1 - r;
        Bytes row(stride, 0);
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = pixel(x, y);
            switch (bits) {
            case 1:
                row[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] |= static_cast<std::uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = static_cast<std::uint8_t>(v);
                break;
            case 24:
                row[3 * x] = v & 0xFF;
                row[3 * x + 1] = (v >> 8) & 0xFF;
                row[3 * x + 2] = (v >> 16) & 0xFF;
                break;
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    if (transparent) {
        int mstride = ((w + 31) / 32) * 4;
        for (int r = 0; r < h; ++r) {
            int y = h - 1 - r;
            Bytes row(mstride, 0);
            for (int x = 0; x < w; ++x)
                if (transparent(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            b.insert(b.end(), row.begin(), row.end());
        }
    }
    return b;
}

// The pressed-button mark: a green disc on white, 11 x 11, 16 colours; the green columns of
// each row, top row first.
inline constexpr int kBallSpans[11][2] = {{4, 6},  {2, 8}, {1, 9}, {1, 9}, {0, 10}, {0, 10},
                                          {0, 10}, {1, 9}, {1, 9}, {2, 8}, {4, 6}};
inline bool ball_green(int x, int y) {
    return x >= kBallSpans[y][0] && x <= kBallSpans[y][1];
}

inline Bytes make_ball() {
    std::vector<std::uint32_t> palette(16, 0);
    palette[2] = 0x00FF00;  // green
    palette[15] = 0xFFFFFF; // white
    return make_dib(11, 11, 4, palette, [](int x, int y) { return ball_green(x, y) ? 2u : 15u; });
}

} // namespace gdi_test
