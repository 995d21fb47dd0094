// The object table: kinds are checked, freed handles fail cleanly, selection rules hold.
#include "fixture.h"

#include <commctrl.h>

#include <thread>
#include <vector>

using namespace gdi_test;

namespace {

// The variables keep their handle values after the objects are freed, so every call below gets a
// stale value. Each must report failure in its own way (0, FALSE, null or an invalid colour).
TEST(Objects, FreedHandlesFailCleanly) {
    HBITMAP b = CreateCompatibleBitmap(nullptr, 4, 4);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(DeleteObject(b));
    ASSERT_TRUE(DeleteObject(brush));
    ASSERT_TRUE(DeleteDC(dc));

    BITMAP bm{};
    EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), 0);
    // Read straight after the failing call, because a later call may replace the thread's last
    // error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeleteObject(b)) << "deleting twice";
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), nullptr);
    RECT r{0, 0, 1, 1};
    Canvas canvas(2, 2);
    EXPECT_EQ(FillRect(canvas.dc, &r, brush), 0);
    // A new canvas is white, so white here shows that the fill with the freed brush painted
    // nothing.
    EXPECT_EQ(canvas.at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(SelectObject(canvas.dc, b), nullptr);
    EXPECT_FALSE(BitBlt(canvas.dc, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    // SetTextColor normally returns the previous colour. Its failure value cannot be mistaken for
    // one, since RGB leaves the top byte zero.
    EXPECT_EQ(SetTextColor(dc, 0), 0xFFFFFFFFu);
    // A new object never takes an old handle's value.
    HBITMAP again = CreateCompatibleBitmap(nullptr, 4, 4);
    EXPECT_NE(again, b);
    DeleteObject(again);
}

TEST(Objects, WrongKindsAndForeignPointersFail) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 2, 2);
    int local = 0;
    Canvas canvas(2, 2);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(reinterpret_cast<HDC>(brush), &r, brush), 0) << "a brush is not a DC";
    EXPECT_EQ(FillRect(canvas.dc, &r, reinterpret_cast<HBRUSH>(bitmap)), 0)
        << "a bitmap is not a brush";
    // The address of a local variable was never given out as a handle, so it is refused like a
    // freed one.
    EXPECT_EQ(SelectObject(canvas.dc, &local), nullptr);
    EXPECT_EQ(GetObjectW(&local, 4, &local), 0);
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(canvas.dc)))
        << "a DC is not freed by DeleteObject";
    EXPECT_FALSE(ImageList_Draw(reinterpret_cast<HIMAGELIST>(bitmap), 0, canvas.dc, 0, 0, 0));
    EXPECT_EQ(DrawTextW(canvas.dc, u"x", 1, nullptr, 0), 0);
    EXPECT_FALSE(DeleteDC(canvas.dc)) << "a window DC belongs to EndPaint";
    DeleteObject(brush);
    DeleteObject(bitmap);
}

TEST(Objects, SelectionRules) {
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(a, 3, 3);
    // SelectObject returns what was selected before, so a non-null result shows that a memory DC
    // starts out with a bitmap of its own.
    HGDIOBJ a_default = SelectObject(a, bitmap);
    ASSERT_NE(a_default, nullptr);
    EXPECT_EQ(SelectObject(b, bitmap), nullptr) << "a bitmap goes into one DC at a time";
    EXPECT_FALSE(DeleteObject(bitmap)) << "still selected";
    Canvas canvas(2, 2);
    EXPECT_EQ(SelectObject(canvas.dc, bitmap), nullptr) << "no bitmap in a window DC";

    HBRUSH brush = CreateSolidBrush(RGB(5, 5, 5));
    EXPECT_EQ(SelectObject(a, brush), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(b, brush), GetStockObject(WHITE_BRUSH)) << "brushes may be shared";
    // The default pen is already BLACK_PEN, so selecting it returns that same pen.
    EXPECT_EQ(SelectObject(a, GetStockObject(BLACK_PEN)), GetStockObject(BLACK_PEN));

    // The deletions below depend on this order: the bitmap was held by a alone and can go now,
    // while the brush has to wait until b is gone too.
    EXPECT_TRUE(DeleteDC(a)); // releases bitmap and brush from a
    EXPECT_FALSE(DeleteObject(brush)) << "b still holds it";
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(b));
    EXPECT_TRUE(DeleteObject(brush));
}

TEST(Objects, StockObjectsAndSystemColours) {
    for (int i : {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH,
                  WHITE_PEN, BLACK_PEN, NULL_PEN, SYSTEM_FONT, DEFAULT_GUI_FONT}) {
        HGDIOBJ o = GetStockObject(i);
        ASSERT_NE(o, nullptr) << i;
        EXPECT_EQ(GetStockObject(i), o) << "the same object every time";
        // Success is reported although the object stays, so a caller may delete a stock object
        // without harm to later users.
        EXPECT_TRUE(DeleteObject(o));
        EXPECT_NE(GetObjectType(o), 0u) << "stock objects survive DeleteObject";
    }
    // An index with no stock object behind it gives null, whether it is a gap in the numbering or
    // negative.
    EXPECT_EQ(GetStockObject(9), nullptr);
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_EQ(GetObjectType(GetStockObject(SYSTEM_FONT)), static_cast<DWORD>(OBJ_FONT));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    // Zero is also black, the value of COLOR_WINDOWTEXT above, so the result alone cannot tell an
    // unknown index from a black one.
    EXPECT_EQ(GetSysColor(1000), 0u);

    Canvas canvas(3, 1);
    RECT r{0, 0, 1, 1};
    FillRect(canvas.dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(canvas.at(0, 0), GetSysColor(COLOR_BTNFACE));
    // The right and bottom edges lie outside a RECT, so this covers just pixel (1, 0), beside the
    // one filled before.
    r = RECT{1, 0, 2, 1};
    FillRect(canvas.dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(canvas.at(1, 0), RGB(255, 255, 255)) << "the hollow brush paints nothing";
    EXPECT_EQ(GetSysColorBrush(1000), nullptr);
}

TEST(Objects, BitmapSizesAndDepths) {
    HBITMAP b = CreateCompatibleBitmap(nullptr, 240, 218);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(b, 0, nullptr), static_cast<int>(sizeof bm)) << "size query";
    EXPECT_EQ(GetObjectW(b, 4, &bm), 0) << "buffer too small";
    ASSERT_EQ(GetObjectW(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 240);
    EXPECT_EQ(bm.bmHeight, 218);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmPlanes, 1);
    DeleteObject(b);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 5), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, -3, 5), nullptr);
}

TEST(Objects, SurfacesHaveSaneSizesAndWindowDcsStayInsideThem) {
    // Each pair has one bad side, zero, negative or 16385, and a valid other side, so width and
    // height are shown to be checked separately.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {16385, 1}, {1, 16385}})
        EXPECT_EQ(platform::create_surface(w, h), nullptr) << w << " x " << h;
    platform::Surface* s = platform::create_surface(3, 2, 0xFF102030u);
    ASSERT_NE(s, nullptr);
    // The stride counts pixels, not bytes: a row of three 32-bit pixels gives 3, not 12.
    EXPECT_EQ(s->stride, 3);
    EXPECT_EQ(s->at(2, 1), 0xFF102030u) << "filled as asked";
    platform::destroy_surface(s);

    EXPECT_EQ(platform::create_window_dc(nullptr, POINT{0, 0}, RECT{0, 0, 4, 4}), nullptr);
    // A clip far larger than the surface, and an origin off its corner: only the surface's
    // own pixels change.
    Canvas canvas(4, 4, POINT{2, 2}, RECT{-100, -100, 100, 100});
    canvas.fill(RGB(1, 2, 3));
    EXPECT_TRUE(canvas.pixels_are([](int, int) { return RGB(1, 2, 3); }));
    EXPECT_EQ(canvas.surface->pixels.size(), 16u);
}

TEST(Objects, ManyThreadsDrawAtOnce) {
    // Each thread paints its own surface with objects of its own and the stock font.
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is never resized while they run, so
    // the counters need no lock.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The thread number is copied because the loop goes on changing it. The vector is taken by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 50; ++i) {
                Canvas canvas(40, 20);
                HBRUSH brush = CreateSolidBrush(RGB(t, i, 7));
                RECT r{0, 0, 40, 20};
                FillRect(canvas.dc, &r, brush);
                SetBkMode(canvas.dc, TRANSPARENT);
                DrawTextW(canvas.dc, u"Abc", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                // The centred text stays clear of the corner, so this pixel must still have the
                // brush's colour. That colour differs for each thread and round, which would
                // expose a mix-up between threads.
                if (canvas.at(0, 0) != RGB(t, i, 7)) bad[t]++;
                if (!DeleteObject(brush)) bad[t]++;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

} // namespace
