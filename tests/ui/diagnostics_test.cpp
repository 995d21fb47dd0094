// The diagnostic display on the headless screen: the picture, the marks of held buttons at
// their places with transparent corners, and what a paint leaves alone.
#include <windows.h>
#include <commctrl.h>

#include "diagnostics.h"
#include "driver_state.h"
#include "resource.h"

#include "gdi/surface.h"
#include "resources/resource_table.h"
#include "support/automation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace at = platform::testing;

namespace {

constexpr int kTop = 26; // the window's client area starts below the navigation bar
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// Where the mark of Button 1 to Button 10 goes (its top-left corner in client pixels): over the
// two small middle buttons, the right and left shoulders, then the six face buttons. Written out
// here rather than taken from the program, so that a wrong place shows.
constexpr POINT kMarks[BALL_COUNT] = {{113, 147}, {111, 123}, {163, 12}, {71, 12},  {173, 52},
                                      {145, 64},  {122, 84},  {182, 81}, {157, 92}, {138, 110}};

COLORREF surface_rgb(const platform::Surface* s, int x, int y) {
    std::uint32_t p = s->at(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

LRESULT CALLBACK DiagnosticsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintDiagnostics(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class DiagnosticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetDriverState();
        static ATOM cls = [] {
            WNDCLASSW wc{};
            wc.style = CS_HREDRAW | CS_VREDRAW;
            wc.lpfnWndProc = DiagnosticsWndProc;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            wc.lpszClassName = u"diagnostics_test";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(cls, 0);
        window_ = CreateWindowExW(0, u"diagnostics_test", u"ce_corvane", WS_VISIBLE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window_);
        if (DriverState.Picture) DeleteObject(DriverState.Picture);
        if (DriverState.BallImages) ImageList_Destroy(DriverState.BallImages);
        if (ball_) DeleteObject(ball_);
        ResetDriverState();
    }

    // What start-up loads.
    void load_pictures() {
        HINSTANCE instance = platform::program_instance();
        DriverState.Picture = LoadBitmapW(instance, IDB_CORVANE);
        DriverState.BallImages =
            ImageList_LoadImage(instance, IDB_BALL, BALL_SIZE, 0, 0x00FFFFFF, IMAGE_BITMAP, 0);
        ball_ = LoadBitmapW(instance, IDB_BALL);
        ASSERT_NE(DriverState.Picture, nullptr);
        ASSERT_NE(DriverState.BallImages, nullptr);
        ASSERT_NE(ball_, nullptr);
    }

    void pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }

    // A full repaint with this button word, as the reader thread asks for (no erase).
    at::Screenshot paint(DWORD buttons) {
        DriverState.ButtonState = buttons;
        InvalidateRect(window_, nullptr, FALSE);
        pump();
        return at::read_screen();
    }

    // The picture as it should look with these marks (by index) on it.
    COLORREF expected(int x, int y, const std::set<int>& marks) {
        const platform::Surface* ball = platform::bitmap_surface(ball_);
        for (int i : marks) {
            int dx = x - kMarks[i].x, dy = y - kMarks[i].y;
            if (dx >= 0 && dy >= 0 && dx < BALL_SIZE && dy < BALL_SIZE &&
                surface_rgb(ball, dx, dy) != kWhite)
                return surface_rgb(ball, dx, dy);
        }
        return surface_rgb(platform::bitmap_surface(DriverState.Picture), x, y);
    }

    // Counts the picture's pixels on the screen that differ from `expected`.
    int mismatches(const at::Screenshot& s, const std::set<int>& marks) {
        int bad = 0;
        for (int y = 0; y < PICTURE_HEIGHT; ++y)
            for (int x = 0; x < PICTURE_WIDTH; ++x)
                bad += s.rgb(x, kTop + y) != expected(x, y, marks);
        return bad;
    }

    HWND window_ = nullptr;
    HBITMAP ball_ = nullptr;
};

TEST_F(DiagnosticsTest, NoButtonsShowTheBarePictureOnWhite) {
    load_pictures();
    auto s = paint(0);
    EXPECT_EQ(mismatches(s, {}), 0);
    for (int y = PICTURE_HEIGHT; y < 294; ++y)
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ(s.rgb(x, kTop + y), kWhite) << x << "," << y;
}

TEST_F(DiagnosticsTest, EachSetBitOfTheLowTenDrawsItsMark) {
    load_pictures();
    struct Case {
        DWORD buttons;
        std::set<int> marks;
    } cases[] = {
        {0x001, {0}},
        {0x008, {3}}, // Button 4, the left shoulder, at (71, 12)
        {0x200, {9}},
        {0x249, {0, 3, 6, 9}},
        {0x3FF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0xFC00, {}}, // bits above bit 9 are no buttons
        {0xFFFFFFFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, {}}, // and the marks go again
    };
    for (const Case& c : cases) {
        auto s = paint(c.buttons);
        EXPECT_EQ(mismatches(s, c.marks), 0) << std::hex << c.buttons;
        for (int i : c.marks) {
            // The disc's centre is green; the mark's corner shows the picture through.
            POINT p = kMarks[i];
            EXPECT_EQ(s.rgb(p.x + 5, kTop + p.y + 5), kGreen) << "mark " << i;
            EXPECT_EQ(s.rgb(p.x, kTop + p.y), expected(p.x, p.y, {})) << "corner of mark " << i;
        }
    }
}

TEST_F(DiagnosticsTest, ThePictureItselfNeverChanges) {
    load_pictures();
    const platform::Surface* pic = platform::bitmap_surface(DriverState.Picture);
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(pic->width, PICTURE_WIDTH);
    ASSERT_EQ(pic->height, PICTURE_HEIGHT);
    std::vector<COLORREF> before;
    for (int y = 0; y < pic->height; ++y)
        for (int x = 0; x < pic->width; ++x)
            before.push_back(surface_rgb(pic, x, y));
    paint(0x3FF);
    std::vector<COLORREF> after;
    for (int y = 0; y < pic->height; ++y)
        for (int x = 0; x < pic->width; ++x)
            after.push_back(surface_rgb(pic, x, y));
    EXPECT_EQ(before, after);
}

TEST_F(DiagnosticsTest, TheFirstPaintBeforeThePicturesAreLoadedDrawsNoMark) {
    for (DWORD buttons : {0u, 0x3FFu}) {
        DriverState.ButtonState = buttons;
        InvalidateRect(window_, nullptr, TRUE);
        UpdateWindow(window_); // as the main window's creation does
        auto s = at::read_screen();
        for (int y = 0; y < 294; ++y)
            for (int x = 0; x < 240; ++x)
                ASSERT_EQ(s.rgb(x, kTop + y), kWhite) << x << "," << y;
    }
}

TEST_F(DiagnosticsTest, APaintWithNothingInvalidDrawsNothing) {
    load_pictures();
    paint(0);
    // The status timer's paint, with the window valid: nothing changes although buttons are held.
    DriverState.ButtonState = 0x3FF;
    PaintDiagnostics(window_);
    EXPECT_EQ(mismatches(at::read_screen(), {}), 0);

    // With only the left shoulder's place invalid, only its mark appears.
    RECT shoulder{71, 12, 71 + BALL_SIZE, 12 + BALL_SIZE};
    InvalidateRect(window_, &shoulder, FALSE);
    PaintDiagnostics(window_);
    EXPECT_EQ(mismatches(at::read_screen(), {3}), 0);
}

// A picture of the display with a few buttons held, as PNG. CORVANE_SCREENSHOT names the file
// to write (the README's picture); otherwise it goes to a scratch file.
TEST_F(DiagnosticsTest, Screenshot) {
    load_pictures();
    HWND coords =
        CreateWindowExW(0, u"static", u"(33,-12)", WS_CHILD | WS_VISIBLE | SS_CENTER, 20, 220, 200,
                        20, window_, reinterpret_cast<HMENU>(109), nullptr, nullptr);
    HWND status =
        CreateWindowExW(0, u"static", u"Corvane functioning", WS_CHILD | WS_VISIBLE | SS_CENTER, 20,
                        248, 200, 20, window_, reinterpret_cast<HMENU>(105), nullptr, nullptr);
    EXPECT_NE(coords, nullptr);
    EXPECT_NE(status, nullptr);
    paint(0x001 | 0x008 | 0x040 | 0x100); // Buttons 1, 4, 7 and 9
    const char* wanted = std::getenv("CORVANE_SCREENSHOT");
    std::string path =
        wanted ? wanted : ::testing::TempDir() + std::to_string(getpid()) + "-diagnostics.png";
    ASSERT_TRUE(at::save_screenshot(path));
    std::ifstream png(path, std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    if (!wanted) std::remove(path.c_str());
}

} // namespace
