// Bitmaps, icons and image lists from resource-style DIBs.
#include "dib.h"
#include "fixture.h"

#include <commctrl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace gdi_test;

namespace {

// The tests write colours as 0x00RRGGBB, while a COLORREF keeps red in its low byte: 0x112233
// becomes 0x00332211.
COLORREF rgb_of(std::uint32_t v) {
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// The caller owns the bitmap and deletes it. Null means the DIB was refused.
HBITMAP load(const Bytes& dib) {
    return platform::load_bitmap_from_dib(dib.data(), dib.size());
}

BITMAP info_of(HBITMAP b) {
    BITMAP bm{};
    // EXPECT rather than ASSERT, since ASSERT needs a function that returns void. On failure the
    // caller still gets a BITMAP to compare.
    EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
    return bm;
}

// Draws the bitmap at (0, 0) of a canvas through a memory DC, as the diagnostic display does.
void blit(Canvas& canvas, HBITMAP b, int w, int h) {
    HDC mem = CreateCompatibleDC(canvas.dc);
    HGDIOBJ previous = SelectObject(mem, b);
    // A failed ASSERT leaves only this helper. The calling test carries on to its own checks.
    ASSERT_NE(previous, nullptr);
    ASSERT_TRUE(BitBlt(canvas.dc, 0, 0, w, h, mem, 0, 0, SRCCOPY));
    // The bitmap has to be out of the DC before the caller deletes it, so the previous one goes
    // back in.
    SelectObject(mem, previous);
    DeleteDC(mem);
}

TEST(DibLoad, FourBitBallLoadsWithItsDepthAndColours) {
    HBITMAP ball = load(make_ball());
    ASSERT_NE(ball, nullptr);
    BITMAP bm = info_of(ball);
    EXPECT_EQ(bm.bmWidth, 11);
    EXPECT_EQ(bm.bmHeight, 11);
    // The reported depth is that of the DIB, four bits, whatever form the pixels are kept in.
    EXPECT_EQ(bm.bmBitsPixel, 4);
    Canvas canvas(11, 11);
    blit(canvas, ball, 11, 11);
    // The canvas is exactly 11 x 11, which keeps ball_green's row lookup inside its table.
    EXPECT_TRUE(canvas.pixels_are(
        [](int x, int y) { return ball_green(x, y) ? RGB(0, 255, 0) : RGB(255, 255, 255); }));
    EXPECT_TRUE(DeleteObject(ball));
}

TEST(DibLoad, TwentyFourBitBottomUpAndTopDownLoadTheSame) {
    // Red grows with x and green with y, to at most 160 and 100, so a mirrored or upside-down
    // picture would not match. The 0x21 in blue shows up swapped channels.
    auto colour = [](int x, int y) { return std::uint32_t((x * 40) << 16 | (y * 50) << 8 | 0x21); };
    for (bool top_down : {false, true}) {
        // Five pixels of 24 bits are 15 bytes, padded to 16, so a loader that ignored the padding
        // would shift each row after the first.
        HBITMAP b = load(make_dib(5, 3, 24, {}, colour, top_down));
        ASSERT_NE(b, nullptr) << "top_down " << top_down;
        BITMAP bm = info_of(b);
        EXPECT_EQ(bm.bmWidth, 5);
        EXPECT_EQ(bm.bmHeight, 3);
        EXPECT_EQ(bm.bmBitsPixel, 24);
        Canvas canvas(5, 3);
        blit(canvas, b, 5, 3);
        EXPECT_TRUE(canvas.pixels_are([&](int x, int y) { return rgb_of(colour(x, y)); }))
            << "top_down " << top_down;
        DeleteObject(b);
    }
}

TEST(DibLoad, OneAndEightBitLoad) {
    // Nine one-bit pixels need a second byte in each row, which is then padded to four.
    HBITMAP one = load(make_dib(9, 2, 1, {0x000000, 0xFFFFFF}, [](int x, int) { return x % 2u; }));
    // Only three palette entries, fewer than eight bits can index. The header's count says where
    // the pixels begin.
    HBITMAP eight = load(make_dib(3, 3, 8, {0x102030, 0x405060, 0x708090},
                                  [](int x, int) { return std::uint32_t(x); }));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(info_of(one).bmBitsPixel, 1);
    EXPECT_EQ(info_of(eight).bmBitsPixel, 8);
    Canvas canvas(9, 3);
    blit(canvas, one, 9, 2);
    EXPECT_EQ(canvas.at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(canvas.at(1, 1), RGB(255, 255, 255));
    // Covers the top-left 3 x 3 of what the first bitmap left on the canvas.
    blit(canvas, eight, 3, 3);
    EXPECT_EQ(canvas.at(2, 2), RGB(0x70, 0x80, 0x90));
    DeleteObject(one);
    DeleteObject(eight);
}

// A DIB put together field by field, for the depths and encodings make_dib does not write.
struct RawDib {
    const char* name;
    std::uint32_t header; // 12 (core), 40 (info) or 124 (the fifth version, masks inside)
    int width, height;    // negative height: top-down
    int bits;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;   // after an info header; inside a later one
    std::vector<std::uint32_t> palette; // 0x00RRGGBB
    // Copied as they stand, so row order, padding and run codes are written out by hand in each
    // case.
    Bytes pixels;
    // One entry for each pixel, width times the absolute height.
    std::vector<std::uint32_t> want; // 0x00RRGGBB, top row first
};

void PrintTo(const RawDib& c, std::ostream* os) {
    *os << c.name;
}

Bytes build(const RawDib& d) {
    Bytes b;
    // The core header has 16-bit sizes, no compression field, no palette count and three-byte
    // palette entries, so masks and compression are not written for it.
    if (d.header == 12) {
        put(b, 12, 4);
        put(b, static_cast<std::uint32_t>(d.width), 2);
        put(b, static_cast<std::uint32_t>(d.height), 2);
        put(b, 1, 2);
        put(b, static_cast<std::uint32_t>(d.bits), 2);
        for (auto c : d.palette)
            put(b, c, 3);
    } else {
        put(b, d.header, 4);
        put(b, static_cast<std::uint32_t>(d.width), 4);
        // A negative height goes out as two's complement: -2 is stored as 0xFFFFFFFE.
        put(b, static_cast<std::uint32_t>(d.height), 4);
        put(b, 1, 2);
        put(b, static_cast<std::uint32_t>(d.bits), 2);
        put(b, d.compression, 4);
        put(b, static_cast<std::uint32_t>(d.pixels.size()), 4);
        put(b, 2835, 4);
        put(b, 2835, 4);
        put(b, static_cast<std::uint32_t>(d.palette.size()), 4);
        put(b, 0, 4);
        // Masks start at byte 40 in both layouts. After a 40-byte header they follow it, and in
        // the 124-byte one they fill its next fields.
        for (auto m : d.masks)
            put(b, m, 4);
        // Taking the larger size pads without ever cutting: three masks after a 40-byte header
        // make 52 bytes and stay, while four in a 124-byte header make 56, filled up with zeros to
        // 124.
        b.resize(std::max<std::size_t>(b.size(), d.header), 0); // the rest of a later header
        for (auto c : d.palette)
            put(b, c, 4);
    }
    b.insert(b.end(), d.pixels.begin(), d.pixels.end());
    return b;
}

class DibDecodes : public ::testing::TestWithParam<RawDib> {};

// Compares the surface behind the bitmap directly, with no device context or blit in between.
TEST_P(DibDecodes, ToTheColoursItHolds) {
    const RawDib& d = GetParam();
    HBITMAP b = load(build(d));
    ASSERT_NE(b, nullptr);
    const platform::Surface* s = platform::bitmap_surface(b);
    ASSERT_NE(s, nullptr);
    // These are ASSERTs because the loops below read by the surface's size and the result is
    // matched against a list of fixed length.
    ASSERT_EQ(s->width, d.width);
    // The sign of the height gives only the row order; the surface's own height is positive.
    ASSERT_EQ(s->height, std::abs(d.height));
    std::vector<std::uint32_t> got;
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x) {
            // Alpha must be 0xFF even where the DIB's fourth byte is 0x00 or 0x7F, as in the
            // 32-bit cases.
            EXPECT_EQ(s->at(x, y) >> 24, 0xFFu) << "opaque at " << x << "," << y;
            got.push_back(s->at(x, y) & 0xFFFFFF);
        }
    EXPECT_EQ(got, d.want);
    // The depth from the header is still reported, although the surface holds 32-bit pixels.
    EXPECT_EQ(info_of(b).bmBitsPixel, d.bits);
    DeleteObject(b);
}

// Entry 0 is dark grey rather than black, so a pixel that was skipped and filled with entry 0
// differs from one left at plain zero.
constexpr std::uint32_t kP0 = 0x101010, kP1 = 0xFF0000, kP2 = 0x00FF00, kP3 = 0x0000FF,
                        kP4 = 0xFFFF00;

// In the 5-6-5 case the last pixel is 0x0841: red 1, green 2, blue 1. Five bits widen as 1 << 3 |
// 1 >> 2 and six as 2 << 2 | 2 >> 4, so each gives 0x08. In the RLE4 case a count of 3 with 0x41
// alternates the two nibbles, giving entries 4, 1, 4. The RLE8 case that is cut short still loads,
// its unwritten last pixel taking entry 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DibDecodes,
    ::testing::Values(
        // 5-5-5 by default; five bits widen by repeating them (10000 is 0x84).
        RawDib{"16 bits 5-5-5",
               40,
               5,
               1,
               16,
               0,
               {},
               {},
               {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x10, 0x42, 0xFF, 0x7F, 0, 0},
               {0xFF0000, 0x00FF00, 0x0000FF, 0x848484, 0xFFFFFF}},
        RawDib{"16 bits 5-6-5 bit fields",
               40,
               4,
               1,
               16,
               3,
               {0xF800, 0x07E0, 0x001F},
               {},
               {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x41, 0x08},
               {0xFF0000, 0x00FF00, 0x0000FF, 0x080808}},
        RawDib{"32 bits, its alpha byte ignored",
               40,
               2,
               1,
               32,
               0,
               {},
               {},
               {0x33, 0x22, 0x11, 0x00, 0xCC, 0xBB, 0xAA, 0x7F},
               {0x112233, 0xAABBCC}},
        RawDib{"32 bits, bit fields in another order",
               40,
               2,
               1,
               32,
               3,
               {0x000000FF, 0x0000FF00, 0x00FF0000},
               {},
               {0x33, 0x22, 0x11, 0x00, 0xCC, 0xBB, 0xAA, 0x00},
               {0x332211, 0xCCBBAA}},
        RawDib{"32 bits, bit fields inside a fifth-version header, top-down",
               124,
               1,
               -2,
               32,
               3,
               {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
               {},
               {0x03, 0x02, 0x01, 0x00, 0x06, 0x05, 0x04, 0x00},
               {0x010203, 0x040506}},
        RawDib{"core header, three-byte palette",
               12,
               3,
               2,
               1,
               0,
               {},
               {0x102030, 0xA0B0C0},
               {0xA0, 0, 0, 0, 0x40, 0, 0, 0}, // bottom row 1 0 1, top row 0 1 0
               {0x102030, 0xA0B0C0, 0x102030, 0xA0B0C0, 0x102030, 0xA0B0C0}},
        // Bottom row: a run of 2, three literal pixels (padded), end of line; then a move of
        // (1, 1) to the top row, a run of 1 there, the end. What nothing wrote is entry 0.
        RawDib{"RLE8 runs, literals, a move, the end",
               40,
               5,
               3,
               8,
               1,
               {},
               {kP0, kP1, kP2, kP3},
               {2, 1, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1},
               {kP0, kP3, kP0, kP0, kP0, kP0, kP0, kP0, kP0, kP0, kP1, kP1, kP2, kP3, kP2}},
        RawDib{"RLE8 run past the right edge is cut there",
               40,
               3,
               1,
               8,
               1,
               {},
               {kP0, kP1},
               {9, 1, 0, 1},
               {kP1, kP1, kP1}},
        RawDib{"RLE4 literals, then a run of alternating pairs",
               40,
               6,
               1,
               4,
               2,
               {},
               {kP0, kP1, kP2, kP3, kP4},
               {0, 3, 0x12, 0x30, 3, 0x41, 0, 1},
               {kP1, kP2, kP3, kP4, kP1, kP4}},
        RawDib{"RLE8 data cut short keeps what came",
               40,
               3,
               1,
               8,
               1,
               {},
               {kP0, kP1},
               {2, 1, 0},
               {kP1, kP1, kP0}}),
    [](const auto& info) {
        // The suffix may hold only letters, digits and underscores, so "16 bits 5-5-5" becomes
        // 16_bits_5_5_5.
        std::string n;
        for (const char* p = info.param.name; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// One way to damage a good DIB. `spoil` edits the bytes in place and may shorten them.
struct BadDib {
    const char* name;
    std::function<void(Bytes&)> spoil;
};

void PrintTo(const BadDib& c, std::ostream* os) {
    *os << c.name;
}

class DibLoadRejects : public ::testing::TestWithParam<BadDib> {};

TEST_P(DibLoadRejects, MalformedDibGivesNull) {
    // The sound starting point is 232 bytes: a 40-byte header, no palette, and eight rows of 24
    // bytes. It needs no row padding, so dropping a single byte already cuts into the pixels.
    Bytes dib = make_dib(8, 8, 24, {}, [](int, int) { return 0x123456u; });
    GetParam().spoil(dib);
    EXPECT_EQ(load(dib), nullptr) << GetParam().name;
}

// Overwrites four bytes, low byte first, where `put` would append. The vector does not grow, so at
// + 4 must not pass its end.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The offsets are those of the 40-byte header: 0 its size, 4 width, 8 height, 14 depth, 16
// compression, 32 palette count. Writing b[14] alone sets the depth, as the byte above it is
// already zero. 200 palette entries would take 800 bytes where only 192 follow the header. The
// huge width, multiplied by 24 bits, does not fit in 32 bits, so a size computed in int would
// wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, DibLoadRejects,
    ::testing::Values(BadDib{"empty", [](Bytes& b) { b.clear(); }},
                      BadDib{"header only", [](Bytes& b) { b.resize(40); }},
                      BadDib{"pixels cut short", [](Bytes& b) { b.resize(b.size() - 1); }},
                      BadDib{"unknown header size", [](Bytes& b) { set32(b, 0, 41); }},
                      BadDib{"zero width", [](Bytes& b) { set32(b, 4, 0); }},
                      BadDib{"zero height", [](Bytes& b) { set32(b, 8, 0); }},
                      BadDib{"huge size", [](Bytes& b) { set32(b, 4, 0x7FFFFFFF); }},
                      BadDib{"bad depth", [](Bytes& b) { b[14] = 7; }},
                      BadDib{"palette past the end", [](Bytes& b) { set32(b, 32, 200); }},
                      BadDib{"compressed, claiming a huge picture",
                             [](Bytes& b) {
                                 // A hundred million pixels claimed by less than 200 bytes of
                                 // data. For plain rows the length alone would give this away, but
                                 // run-length data may rightly be shorter than its picture, so the
                                 // claim has to be refused on other grounds.
                                 set32(b, 4, 10000);
                                 set32(b, 8, 10000);
                                 b[14] = 8;       // 8 bits
                                 set32(b, 16, 1); // RLE8
                                 set32(b, 32, 1); // one palette entry
                             }},
                      BadDib{"bit fields on 24 bits", [](Bytes& b) { set32(b, 16, 3); }},
                      BadDib{"RLE4 on 24 bits", [](Bytes& b) { set32(b, 16, 2); }},
                      BadDib{"unknown compression", [](Bytes& b) { set32(b, 16, 4); }},
                      BadDib{"top-down RLE8",
                             [](Bytes& b) {
                                 // The depth and palette count are made to suit RLE8, so that the
                                 // row order is what is wrong: run-length data is defined for
                                 // bottom-up pictures only.
                                 set32(b, 8, static_cast<std::uint32_t>(-8));
                                 b[14] = 8;
                                 set32(b, 16, 1);
                                 set32(b, 32, 1);
                             }}),
    [](const auto& info) {
        // Test names allow no spaces or commas, so these become underscores.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ImageList, ColourKeyedListDrawsOnlyTheDisc) {
    HBITMAP ball = load(make_ball());
    // White is the mask colour, so of the ball's two colours only the green is left to draw.
    HIMAGELIST list = platform::image_list_from_bitmap(ball, 11, RGB(255, 255, 255));
    DeleteObject(ball); // the list keeps its own copy
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 11);
    EXPECT_EQ(cy, 11);

    // Over a red background, at (5, 4) and half off the top-left corner.
    for (POINT at : {POINT{5, 4}, POINT{-6, -5}}) {
        // A new canvas for each position, so the first drawing cannot show up in the second check.
        Canvas canvas(30, 30);
        // Neither the disc's green nor the mask's white, so a white corner drawn by mistake would
        // be seen.
        canvas.fill(RGB(200, 0, 0));
        ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc, at.x, at.y, ILD_TRANSPARENT));
        EXPECT_TRUE(canvas.pixels_are([&](int x, int y) {
            // Back from canvas to image coordinates. Drawn at (-6, -5), canvas pixel (0, 0) shows
            // image pixel (6, 5), and just 5 columns and 6 rows are visible.
            int bx = x - at.x, by = y - at.y;
            // The range checks come first because ball_green indexes its table by row without
            // checking.
            bool green = bx >= 0 && bx < 11 && by >= 0 && by < 11 && ball_green(bx, by);
            return green ? RGB(0, 255, 0) : RGB(200, 0, 0);
        })) << "drawn at "
            << at.x << "," << at.y;
    }
    Canvas canvas(11, 11);
    // Indices start at 0, so 1 is already past the end of a list with one image.
    EXPECT_FALSE(ImageList_Draw(list, 1, canvas.dc, 0, 0, ILD_NORMAL)) << "no image 1";
    EXPECT_TRUE(ImageList_Destroy(list));
    // The stale handle is passed on purpose: after the destroy each call must notice it and report
    // failure or zero.
    EXPECT_FALSE(ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_NORMAL)) << "destroyed";
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_FALSE(ImageList_Destroy(list));
}

TEST(ImageList, StripIsCutIntoImagesAndUnmaskedDrawsEverything) {
    // Three 4-pixel images: blue, white, green.
    std::vector<std::uint32_t> palette = {0x0000FF, 0xFFFFFF, 0x00FF00};
    // Twelve columns with x / 4 as the index give three blocks of one solid colour, so a single
    // pixel tells which image was drawn.
    HBITMAP strip =
        load(make_dib(12, 2, 4, palette, [](int x, int) { return std::uint32_t(x / 4); }));
    // The same strip feeds both lists. CLR_NONE asks for no mask, so their difference below comes
    // from the mask alone.
    HIMAGELIST masked = platform::image_list_from_bitmap(strip, 4, RGB(255, 255, 255));
    HIMAGELIST plain = platform::image_list_from_bitmap(strip, 4, CLR_NONE);
    EXPECT_EQ(platform::image_list_from_bitmap(strip, 13, CLR_NONE), nullptr)
        << "wider than the strip";
    // A zero width would mean dividing the strip by zero when counting its images.
    EXPECT_EQ(platform::image_list_from_bitmap(strip, 0, CLR_NONE), nullptr);
    DeleteObject(strip);
    // An ASSERT, since the drawing below uses images 1 and 2.
    ASSERT_EQ(ImageList_GetImageCount(masked), 3);
    Canvas canvas(4, 2);
    canvas.fill(RGB(9, 9, 9));
    // Image 1 is entirely the mask colour, so nothing is drawn, even with ILD_NORMAL rather than
    // ILD_TRANSPARENT.
    ImageList_Draw(masked, 1, canvas.dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(canvas.at(0, 0), RGB(9, 9, 9)) << "a masked list leaves its mask colour out";
    ImageList_Draw(plain, 1, canvas.dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(canvas.at(0, 0), RGB(255, 255, 255)) << "without a mask every pixel is drawn";
    // Drawn over the white left by the unmasked list. Green here shows that the third image starts
    // at strip column 8.
    ImageList_Draw(masked, 2, canvas.dc, 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(canvas.at(3, 1), RGB(0, 255, 0));
    ImageList_Destroy(masked);
    ImageList_Destroy(plain);
}

// An RT_GROUP_ICON directory naming the given (size, id) entries, 16 colours each.
Bytes group_of(std::initializer_list<std::pair<int, int>> entries) {
    // A 6-byte header, then 14 bytes for each entry, so two entries make 34 bytes.
    Bytes g;
    put(g, 0, 2);
    put(g, 1, 2);
    put(g, static_cast<std::uint32_t>(entries.size()), 2);
    for (auto [size, id] : entries) {
        // Width and height take one byte each, so sizes have to stay below 256.
        g.push_back(static_cast<std::uint8_t>(size));
        g.push_back(static_cast<std::uint8_t>(size));
        g.push_back(16);
        g.push_back(0);
        put(g, 1, 2);
        put(g, 4, 2);
        // The image's byte count is left at zero. The loader gets the real length from its
        // callback.
        put(g, 0, 4);
        // The id is what the loader passes to the callback to fetch the image.
        put(g, static_cast<std::uint32_t>(id), 2);
    }
    return g;
}

// Stands in for the program's icon resources: the loader asks for an image by its id.
struct IconImages {
    std::map<int, Bytes> by_id;
    // Static, so that it can be passed as a plain function pointer, with the object itself
    // arriving through `context`. The data handed out still belongs to the map, so the entry must
    // stay unchanged while the loader reads it. For an unknown id the outputs are left alone.
    static bool get(WORD id, const void** data, std::size_t* size, void* context) {
        auto& self = *static_cast<IconImages*>(context);
        auto it = self.by_id.find(id);
        if (it == self.by_id.end()) return false;
        *data = it->second.data();
        *size = it->second.size();
        return true;
    }
};

TEST(Icons, GroupPicksTheClosestSizeAndMaskGivesAlpha) {
    std::vector<std::uint32_t> palette(16, 0);
    palette[1] = 0xFF0000;
    palette[2] = 0x0000FF;
    IconImages images;
    // 16 x 16 red; 32 x 32 blue with a transparent left half.
    images.by_id[1] = make_dib(
        16, 16, 4, palette, [](int, int) { return 1u; }, false, [](int, int) { return false; });
    images.by_id[2] = make_dib(
        32, 32, 4, palette, [](int, int) { return 2u; }, false, [](int x, int) { return x < 16; });
    Bytes group = group_of({{16, 1}, {32, 2}});
    // The wanted size, 32, matches the second entry, so taking the first one blindly would give
    // the red image.
    HICON icon =
        platform::load_icon_from_group(group.data(), group.size(), 32, IconImages::get, &images);
    ASSERT_NE(icon, nullptr);
    const platform::Surface* s = platform::icon_surface(icon);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 32);
    // The stored header says 64, colour rows plus mask rows. The icon must report just the colour
    // half.
    EXPECT_EQ(s->height, 32);
    auto argb = [&](int x, int y) { return s->at(x, y); };
    // Column 3 lies in the transparent half, x < 16, and column 20 in the opaque one.
    EXPECT_EQ(argb(3, 5) >> 24, 0u) << "masked out";
    // Surface pixels are 0xAARRGGBB, unlike a COLORREF.
    EXPECT_EQ(argb(20, 5), 0xFF0000FFu) << "opaque blue";

    Canvas canvas(32, 32);
    ASSERT_TRUE(DrawIcon(canvas.dc, 0, 0, icon));
    // The canvas's white shows through where the alpha is zero.
    EXPECT_EQ(canvas.at(3, 5), RGB(255, 255, 255));
    EXPECT_EQ(canvas.at(20, 5), RGB(0, 0, 255));

    // The same directory with another wanted size must give the other entry.
    HICON small =
        platform::load_icon_from_group(group.data(), group.size(), 16, IconImages::get, &images);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(platform::icon_surface(small)->width, 16);

    EXPECT_TRUE(DestroyIcon(icon));
    // A destroyed handle no longer leads to a surface, and destroying it again fails.
    EXPECT_EQ(platform::icon_surface(icon), nullptr);
    EXPECT_FALSE(DestroyIcon(icon));
    DestroyIcon(small);

    // The directory itself is well formed, but no image 9 exists, so the callback returns false
    // and the load gives null.
    Bytes missing = group_of({{32, 9}});
    EXPECT_EQ(platform::load_icon_from_group(missing.data(), missing.size(), 32, IconImages::get,
                                             &images),
              nullptr);
    Bytes cut = group;
    // Ten bytes end inside the first entry, while the header still promises two.
    cut.resize(10);
    EXPECT_EQ(platform::load_icon_from_group(cut.data(), cut.size(), 32, IconImages::get, &images),
              nullptr);
}

} // namespace
