// One typeface at one pixel size through FreeType, with mono hinting: glyph bitmaps of one bit
// a pixel and whole-pixel advances. Internal to gdi/; the caller holds gdi_draw_mutex().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::gdi {

struct Glyph {
    int left = 0;  // from the pen to the bitmap's first column
    int top = 0;   // from the baseline up to the bitmap's first row
    int width = 0; // bitmap size
    int height = 0;
    int advance = 0;               // whole pixels
    std::vector<std::uint8_t> ink; // width x height, 1 where the glyph is drawn
};

class FontFace {
  public:
    // Line metrics in pixels: ascent above the baseline, height of a line of text (ascent
    // plus descent), and the distance from one baseline to the next.
    int ascent() const { return ascent_; }
    int height() const { return height_; }
    int line_skip() const { return line_skip_; }
    int pixel_size() const { return pixel_size_; }

    // The width of a run of text, from its first glyph's ink or pen to the last one's.
    int width(std::u16string_view text);
    // Calls plot(x, y) for every pixel of the run's ink, relative to the run's top-left
    // (the same box `width` and `height` measure).
    void draw(std::u16string_view text, const std::function<void(int x, int y)>& plot);

    struct Impl;
    FontFace(Impl* impl, int pixel_size);

  private:
    const Glyph& glyph(char32_t c);
    // The pen positions of the run's glyphs, and the run's left edge relative to its pen.
    struct Layout {
        std::vector<std::pair<const Glyph*, int>> glyphs; // glyph and its pen x
        int min_x = 0, max_x = 0;
    };
    Layout layout(std::u16string_view text);

    Impl* impl_;
    int pixel_size_;
    int ascent_ = 0, height_ = 0, line_skip_ = 0;
    std::unordered_map<char32_t, Glyph> glyphs_;
};

// The face for a pixel size and weight, found through fontconfig ("DejaVu Sans", else the
// nearest sans-serif face) and kept for the process's life. nullptr when no font can be found
// or opened: one line on standard error says so, once, and text is not drawn.
FontFace* font_face(int pixel_size, bool bold);

} // namespace platform::gdi
