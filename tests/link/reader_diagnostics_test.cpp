// The reader thread's diagnostics: with ShowDiagnostics on, each good frame invalidates the
// main window without erasing and writes "(x,y)" into the coordinates line, a window of the
// user-interface thread (so the reader waits while that thread sets the text).
#include "reader_scenario.h"
#include "support/automation.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace testing_support;

// Windows shown by this process are published in a directory of its own and SDL has no video,
// as in every test process (tests/test_environment.cpp).

struct Paint {
    clock_us time_us;
    RECT area;
    BOOL erase;
};

std::mutex paints_mutex;
std::vector<Paint> paints;

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        {
            std::lock_guard<std::mutex> lock(paints_mutex);
            paints.push_back({platform::now_us(), ps.rcPaint, ps.fErase});
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class Diagnostics : public ReaderScenario {
  protected:
    void SetUp() override {
        ReaderScenario::SetUp();
        DriverState.ShowDiagnostics = TRUE;
        ui = std::make_unique<platform::testing::UiThread>();
        ui->call([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = MainProc;
            wc.lpszClassName = u"corvane_link_test_main";
            RegisterClassW(&wc);
            main = CreateWindowExW(0, wc.lpszClassName, u"main", WS_VISIBLE, 0, 26, 240, 294,
                                   nullptr, nullptr, nullptr, nullptr);
            coords = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 220, 240, 20,
                                     main, nullptr, nullptr, nullptr);
            GetClientRect(main, &client);
        });
        ASSERT_NE(main, nullptr);
        ASSERT_NE(coords, nullptr);
        DriverState.MainWindow = main;
        DriverState.CoordsLine = coords;
    }
    void TearDown() override {
        ui->call([this] {
            DestroyWindow(main);
            UnregisterClassW(u"corvane_link_test_main", nullptr);
        });
        ui.reset();
        std::lock_guard<std::mutex> lock(paints_mutex);
        paints.clear();
    }
    // Reads the coordinates line at `at_us` into `out`.
    Action Look(clock_us at_us, std::u16string& out) {
        return {at_us, [this, &out] { out = platform::testing::window_text(coords); }};
    }

    std::unique_ptr<platform::testing::UiThread> ui;
    HWND main = nullptr;
    HWND coords = nullptr;
    RECT client{};
};

TEST_F(Diagnostics, EachGoodFrameShowsItsCoordinatesAndRepaintsWithoutErasing) {
    std::u16string first, second, third;
    // Frames arrive complete 33.3 ms after they start.
    Run("wait 1500\nstick 40 0\nwait 200\nstick -64 -64\nwait 200\nraw C0 80 80 80\n", 2500 * kMs,
        {Look(1'540'000, first), Look(1'740'000, second), Look(1'940'000, third)});
    EXPECT_EQ(first, u"(40,0)");
    EXPECT_EQ(second, u"(-64,-64)"); // the longest text there is
    EXPECT_EQ(third, u"(0,0)");

    std::lock_guard<std::mutex> lock(paints_mutex);
    int after_frames = 0;
    for (const Paint& p : paints) {
        if (p.time_us < 1'533'334) continue; // the window's own first paint
        after_frames++;
        EXPECT_FALSE(p.erase);
        EXPECT_EQ(p.area.left, client.left);
        EXPECT_EQ(p.area.top, client.top);
        EXPECT_EQ(p.area.right, client.right);
        EXPECT_EQ(p.area.bottom, client.bottom);
    }
    EXPECT_GE(after_frames, 3);
}

TEST_F(Diagnostics, WithoutTransmitKeysTheLineStillShowsTheSample) {
    DriverState.TransmitKeys = FALSE;
    Run("wait 1500\nstick 40 0\n", 2000 * kMs);
    EXPECT_EQ(platform::testing::window_text(coords), u"(40,0)");
    EXPECT_EQ(LONG(DriverState.XState), 40);
    EXPECT_TRUE(keys.events().empty());
}

TEST_F(Diagnostics, BadFramesAndShowDiagnosticsOffLeaveTheLineAlone) {
    std::u16string before_off;
    Run("wait 1500\nstick 40 0\nwait 200\nraw 80 80 80 80\nwait 200\nstick 10 10\n", 2500 * kMs,
        {Look(1'840'000, before_off), {1'850'000, [] { DriverState.ShowDiagnostics = FALSE; }}});
    EXPECT_EQ(before_off, u"(40,0)"); // the bad frame changed nothing
    EXPECT_EQ(platform::testing::window_text(coords), u"(40,0)");
}

} // namespace
