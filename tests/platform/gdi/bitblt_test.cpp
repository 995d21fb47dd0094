// Block transfers: exact pixel values, clipping to the target's clip and the source's bounds.
#include "dib.h"
#include "fixture.h"

#include <commctrl.h>

using namespace gdi_test;

namespace {

// A colour that tells where a pixel came from.
COLORREF source_color(int x, int y) {
    // Red depends on x alone and green on y alone, and across the 20 x 16 source neither passes
    // 255: red ends at 19 * 7 + 1 = 134, green at 15 * 11 + 1 = 166. So no two source pixels share
    // a colour and none is the canvas's white. Pixel (2, 3) is RGB(15, 34, 16).
    return RGB(x * 7 + 1, y * 11 + 1, (x + y) * 3 + 1);
}

// A 20 x 16 bitmap whose every pixel is source_color, selected into a memory DC.
struct Source {
    Source() {
        bitmap = CreateCompatibleBitmap(nullptr, 20, 16);
        dc = CreateCompatibleDC(nullptr);
        previous = static_cast<HBITMAP>(SelectObject(dc, bitmap));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x)
                SetPixel(dc, x, y, source_color(x, y));
    }
    ~Source() {
        // GDI wants a bitmap out of every DC before it is deleted, so the old one is selected back
        // first, then the DC goes, then the bitmap.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HBITMAP bitmap, previous;
    HDC dc;
};

struct BltCase {
    const char* name;
    POINT origin; // of the target DC in its surface
    RECT clip;    // of the target DC, surface coordinates
    // Destination corner and size in DC coordinates, then the source corner. All but the size may
    // be negative.
    int x, y, cx, cy, x1, y1;
};

void PrintTo(const BltCase& c, std::ostream* os) {
    *os << c.name;
}

class BitBltCopies : public ::testing::TestWithParam<BltCase> {};

// Works backwards from each target pixel to the source pixel that would land there, so stray
// writes are caught as well as missing ones.
TEST_P(BitBltCopies, EveryPixelIsTheSourcesOrUntouched) {
    const BltCase& c = GetParam();
    Canvas canvas(40, 30, c.origin, c.clip);
    Source src;
    ASSERT_TRUE(BitBlt(canvas.dc, c.x, c.y, c.cx, c.cy, src.dc, c.x1, c.y1, SRCCOPY));
    EXPECT_TRUE(canvas.pixels_are([&](int tx, int ty) {
        int dx = tx - c.origin.x, dy = ty - c.origin.y; // DC coordinates
        // In "part of the source" x is 0 and x1 is 7, so target column 2 must show source column
        // 9.
        int sx = dx - c.x + c.x1, sy = dy - c.y + c.y1;
        bool inside_dest = dx >= c.x && dx < c.x + c.cx && dy >= c.y && dy < c.y + c.cy;
        // The clip is given in surface coordinates, so it is tested against tx and ty, not dx and
        // dy. Its right and bottom edges are exclusive.
        bool inside_clip =
            tx >= c.clip.left && tx < c.clip.right && ty >= c.clip.top && ty < c.clip.bottom;
        bool inside_src = sx >= 0 && sx < 20 && sy >= 0 && sy < 16;
        return inside_dest && inside_clip && inside_src ? source_color(sx, sy) : RGB(255, 255, 255);
    })) << c.name;
}

// In "moved origin and clip" DC column -2 is surface column 9, left of the clip at 11. The first
// column drawn is therefore surface 11, DC 0, source 2. In "source origin negative" the first four
// columns and six rows have no source, so drawing starts at (14, 16).
INSTANTIATE_TEST_SUITE_P(
    Cases, BitBltCopies,
    ::testing::Values(
        BltCase{"whole", {0, 0}, {0, 0, 40, 30}, 3, 4, 20, 16, 0, 0},
        BltCase{"part of the source", {0, 0}, {0, 0, 40, 30}, 0, 0, 5, 6, 7, 8},
        BltCase{"off the target's left and top", {0, 0}, {0, 0, 40, 30}, -5, -3, 20, 16, 0, 0},
        BltCase{"off the target's right and bottom", {0, 0}, {0, 0, 40, 30}, 30, 25, 20, 16, 0, 0},
        BltCase{"beyond the source", {0, 0}, {0, 0, 40, 30}, 10, 10, 30, 30, 12, 9},
        BltCase{"source origin negative", {0, 0}, {0, 0, 40, 30}, 10, 10, 20, 16, -4, -6},
        BltCase{"clipped to the DC", {0, 0}, {8, 6, 17, 13}, 0, 0, 20, 16, 0, 0},
        BltCase{"moved origin and clip", {11, 7}, {11, 7, 30, 20}, -2, 1, 20, 16, 0, 0},
        BltCase{"nothing inside", {0, 0}, {0, 0, 40, 30}, 50, 50, 20, 16, 0, 0}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in these names, and they must stay
        // distinct after the replacement.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Source and target blocks share pixels: (3, 2) is written from (0, 0) but is also read for (6,
// 4). Copying top-left first would spoil the move down, and bottom-right first the move back up,
// so the two directions together rule out one fixed order.
TEST(BitBlt, OverlappingCopyWithinOneBitmapKeepsTheSource) {
    Source src;
    // Move the block down and right by 3, 2 within the same bitmap.
    ASSERT_TRUE(BitBlt(src.dc, 3, 2, 10, 10, src.dc, 0, 0, SRCCOPY));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(GetPixel(src.dc, x + 3, y + 2), source_color(x, y));
    // And back up and left.
    ASSERT_TRUE(BitBlt(src.dc, 0, 0, 10, 10, src.dc, 3, 2, SRCCOPY));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(GetPixel(src.dc, x, y), source_color(x, y));
}

TEST(BitBlt, RasterOperationsCombineColours) {
    // One target pixel for each operation.
    Canvas canvas(4, 1);
    Source src; // (0,0) is RGB(1, 1, 1)
    SetPixel(canvas.dc, 0, 0, RGB(0x30, 0x0F, 0xF0));
    SetPixel(canvas.dc, 1, 0, RGB(0x30, 0x0F, 0xF0));
    SetPixel(canvas.dc, 2, 0, RGB(0x30, 0x0F, 0xF0));
    BitBlt(canvas.dc, 0, 0, 1, 1, src.dc, 0, 0, SRCINVERT);
    BitBlt(canvas.dc, 1, 0, 1, 1, src.dc, 0, 0, SRCPAINT);
    // DSTINVERT and BLACKNESS use no source, so a null source DC is accepted here, while SRCCOPY
    // further down fails with one.
    BitBlt(canvas.dc, 2, 0, 1, 1, nullptr, 0, 0, DSTINVERT);
    BitBlt(canvas.dc, 3, 0, 1, 1, nullptr, 0, 0, BLACKNESS);
    // By channel: 0x0F ^ 0x01 is 0x0E, 0x0F | 0x01 stays 0x0F, and the inverse of 0x30 is 0xCF.
    EXPECT_EQ(canvas.at(0, 0), RGB(0x31, 0x0E, 0xF1));
    EXPECT_EQ(canvas.at(1, 0), RGB(0x31, 0x0F, 0xF1));
    EXPECT_EQ(canvas.at(2, 0), RGB(0xCF, 0xF0, 0x0F));
    EXPECT_EQ(canvas.at(3, 0), RGB(0, 0, 0));
    EXPECT_FALSE(BitBlt(canvas.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY)) << "no source DC";
    EXPECT_FALSE(BitBlt(canvas.dc, 0, 0, 1, 1, src.dc, 0, 0, 0x12345678)) << "unknown operation";
}

TEST(BitBlt, FreshMemoryDcHoldsOneMonochromePixel) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HBITMAP mine = CreateCompatibleBitmap(dc, 5, 5);
    // The initial bitmap can only be reached by replacing it, hence the 5 x 5 one selected here.
    HGDIOBJ initial = SelectObject(dc, mine);
    ASSERT_NE(initial, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(initial, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(SelectObject(dc, initial), mine) << "SelectObject returns what it replaces";
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(mine));
}

TEST(Fills, RectangleLinesAndFillsStayInsideAndClip) {
    Canvas canvas(20, 20, POINT{0, 0}, RECT{0, 0, 15, 20});
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{2, 3, 6, 8};
    ASSERT_TRUE(FillRect(canvas.dc, &r, red));
    EXPECT_EQ(canvas.ink(), (RECT{2, 3, 6, 8}));
    EXPECT_EQ(canvas.at(2, 3), RGB(255, 0, 0));

    canvas.fill(RGB(255, 255, 255));
    HGDIOBJ old_brush = SelectObject(canvas.dc, red);
    // The rectangle's own right edge, column 19, is clipped away, so the ink ends at 15 with no
    // outline there.
    ASSERT_TRUE(Rectangle(canvas.dc, 10, 10, 20, 14)); // the right part is clipped at x = 15
    EXPECT_EQ(canvas.ink(), (RECT{10, 10, 15, 14}));
    EXPECT_EQ(canvas.at(10, 10), RGB(0, 0, 0)) << "black pen outline";
    EXPECT_EQ(canvas.at(11, 11), RGB(255, 0, 0)) << "brush inside";
    SelectObject(canvas.dc, old_brush);

    // ink() measures the whole surface, so what the earlier steps drew has to be wiped first.
    canvas.fill(RGB(255, 255, 255));
    MoveToEx(canvas.dc, 1, 1, nullptr);
    ASSERT_TRUE(LineTo(canvas.dc, 5, 1));
    EXPECT_EQ(canvas.ink(), (RECT{1, 1, 5, 2})) << "the end point is not drawn";
    POINT was{};
    // LineTo leaves the current position at its end point, which MoveToEx hands back as the old
    // one.
    MoveToEx(canvas.dc, 0, 0, &was);
    EXPECT_EQ(was.x, 5);

    canvas.fill(RGB(255, 255, 255));
    RECT sys{0, 0, 2, 2};
    // A system colour index plus one stands in for a brush handle. Nothing is created, so nothing
    // is deleted.
    ASSERT_TRUE(FillRect(canvas.dc, &sys, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1)));
    EXPECT_EQ(canvas.at(0, 0), GetSysColor(COLOR_HIGHLIGHT));
    DeleteObject(red);
}

} // namespace
