// The screens a user sees, pixel for pixel, against reference pictures taken from a known good
// build: the main window, the diagnostic display with marks, the Configure and About dialogs.
// The drawing code beneath (fills, blits, the image list's colour key, the bitmaps, the text)
// may change; what it shows may not, unless the references are renewed on purpose:
//   CORVANE_UPDATE_REFERENCES=1 ctest -R ReferenceScreens
// writes the screens as they are now into tests/platform/gdi/reference/. A failing comparison
// leaves the screen it saw beside the test's scratch files (NAME.actual.png).
#include <windows.h>
#include <commctrl.h>

#include "diagnostics.h"
#include "driver_state.h"
#include "main_window.h"
#include "resource.h"
#include "settings_store.h"

#include "kernel/clock.h"
#include "backends/registry/memory_registry.h"
#include "resources/resource_table.h"
#include "support/automation.h"
#include "support/png.h"
#include "user/screen.h"

#include "../platform/shell/screen_ink.h"
#include "started_program.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

using testing_support::ScopedRuntimeDir;

namespace t = platform::testing;

namespace {

constexpr int kWait_ms = 5000;

class ReferenceScreens : public ::testing::Test {
  protected:
    void SetUp() override {
        scoped_registry_.emplace(registry_);
        ResetDriverState();
        // A working link, as the status line reports it from the first tick on.
        DriverState.PortHandle = reinterpret_cast<HANDLE>(std::uintptr_t{0});
        DriverState.DeviceFound = TRUE;
        clock_.emplace();
        use_clock_.emplace(*clock_);
        me_.emplace(*clock_);
        ui_.emplace();
        BOOL made = FALSE;
        ui_->call([&] {
            HINSTANCE instance = platform::program_instance();
            made = InitInstance(instance, SW_SHOW);
            // What start-up loads after the window.
            DriverState.Picture = LoadBitmapW(instance, IDB_CORVANE);
            DriverState.BallImages =
                ImageList_LoadImage(instance, IDB_BALL, 11, 0, 0x00FFFFFF, IMAGE_BITMAP, 0);
            LoadSettings();
        });
        ASSERT_TRUE(made);
        ASSERT_NE(DriverState.Picture, nullptr);
        ASSERT_NE(DriverState.BallImages, nullptr);
        ASSERT_TRUE(t::wait_for([] { return !t::window_text(DriverState.StatusLine).empty(); },
                                kWait_ms));
        ASSERT_TRUE(t::wait_idle(kWait_ms));
    }
    void TearDown() override {
        if (ui_ && !ui_->ended())
            ui_->call([] {
                if (IsWindow(DriverState.MainWindow)) DestroyWindow(DriverState.MainWindow);
            });
        ui_.reset();
    }

    // The main window repainted with these buttons held and this coordinates line.
    void show_input(DWORD buttons, const char16_t* coords) {
        ui_->call([&] {
            DriverState.ButtonState = buttons;
            SetWindowTextW(DriverState.CoordsLine, coords);
            InvalidateRect(DriverState.MainWindow, nullptr, FALSE);
        });
        ASSERT_TRUE(t::wait_idle(kWait_ms));
    }

    // Opens a dialog through the menus, as a user does.
    void open_dialog(std::size_t menu, std::size_t item, const char16_t* caption) {
        ASSERT_NO_FATAL_FAILURE(screen_ink::choose_menu_item(menu, item, kWait_ms));
        ASSERT_TRUE(
            t::wait_for([&] { return t::find_window(nullptr, caption) != nullptr; }, kWait_ms));
        ASSERT_TRUE(t::wait_idle(kWait_ms));
    }
    void close_dialog(const char16_t* caption) {
        t::tap((platform::kNavOkRect.left + platform::kNavOkRect.right) / 2,
               (platform::kNavOkRect.top + platform::kNavOkRect.bottom) / 2);
        ASSERT_TRUE(
            t::wait_for([&] { return t::find_window(nullptr, caption) == nullptr; }, kWait_ms));
    }

    platform::MemoryRegistry registry_;
    std::optional<platform::ScopedRegistry> scoped_registry_;
    ScopedRuntimeDir runtime_dir_;
    std::optional<platform::VirtualClock> clock_;
    std::optional<platform::ScopedClock> use_clock_;
    std::optional<platform::VirtualClock::Participant> me_;
    std::optional<t::UiThread> ui_;
};

// The screen now against the reference picture of that name, exactly.
void expect_reference(const std::string& name) {
    t::Screenshot shot = t::read_screen();
    ASSERT_EQ(shot.width, 240);
    ASSERT_EQ(shot.height, 320);
    std::string path = std::string(REFERENCE_DIR) + "/" + name + ".png";
    if (const char* update = std::getenv("CORVANE_UPDATE_REFERENCES"); update && *update) {
        ASSERT_TRUE(t::save_screenshot(path)) << path;
        return;
    }
    t::Screenshot want;
    std::string error;
    ASSERT_TRUE(t::read_png(path, want, error)) << error;
    ASSERT_EQ(want.width, shot.width);
    ASSERT_EQ(want.height, shot.height);
    int differ = 0;
    RECT box{shot.width, shot.height, -1, -1};
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            if ((shot.argb(x, y) & 0xFFFFFF) == (want.argb(x, y) & 0xFFFFFF)) continue;
            ++differ;
            box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                       std::max<LONG>(box.right, x), std::max<LONG>(box.bottom, y)};
        }
    if (differ == 0) return;
    std::string actual = ::testing::TempDir() + name + ".actual.png";
    t::write_png(actual, shot);
    ADD_FAILURE() << name << ": " << differ << " pixels differ from the reference, within ("
                  << box.left << "," << box.top << ")-(" << box.right << "," << box.bottom
                  << "); the screen is in " << actual;
}

TEST_F(ReferenceScreens, MainWindow) {
    show_input((1u << 3) | (1u << 6), u"(33,0)"); // Buttons 4 and 7
    expect_reference("main_window");
}

TEST_F(ReferenceScreens, DiagnosticsWithMarks) {
    show_input(0x001 | 0x008 | 0x040 | 0x100, u"(33,-12)"); // Buttons 1, 4, 7 and 9
    expect_reference("diagnostics");
    show_input(0x3FF, u"(-32,31)"); // every mark
    expect_reference("diagnostics_all_marks");
}

TEST_F(ReferenceScreens, ConfigureDialog) {
    ASSERT_NO_FATAL_FAILURE(open_dialog(0, 1, u"Configure"));
    expect_reference("config_dialog");
    close_dialog(u"Configure");
}

TEST_F(ReferenceScreens, AboutDialog) {
    ASSERT_NO_FATAL_FAILURE(open_dialog(1, 0, u"About CE Corvane"));
    expect_reference("about_dialog");
    close_dialog(u"About CE Corvane");
}

// The program exactly as WinMain starts it, nothing repainted by the test: the window's first
// paint comes before the picture is loaded, so only the program's own repaint after start-up
// puts the picture there.
using StartedScreens = started_program::StartedProgram;

TEST_F(StartedScreens, MainWindowAsStarted) {
    ASSERT_NO_FATAL_FAILURE(start("", started_program::kNever)); // no port, ever
    // The first tick (2 s on) fills the status line; it repaints nothing else by itself.
    ASSERT_TRUE(
        t::wait_for([] { return !t::window_text(DriverState.StatusLine).empty(); }, kWait_ms));
    ASSERT_TRUE(t::wait_idle(kWait_ms));
    EXPECT_FALSE(DriverState.ShowDiagnostics) << "diagnostics are off by default";
    expect_reference("main_window_started");
    ASSERT_NO_FATAL_FAILURE(exit_through_the_menu());
}

// The marks of the image list start-up loads are drawn with white as see-through: around each
// disc the picture shows, never a white square.
TEST_F(StartedScreens, TheMarksShowThePictureThroughTheirWhite) {
    ASSERT_NO_FATAL_FAILURE(start("", started_program::kNever));
    ASSERT_TRUE(t::wait_idle(kWait_ms));
    t::Screenshot plain = t::read_screen();
    DriverState.ButtonState = 0x3FF; // every mark; no pad can change it, there is no port
    InvalidateRect(DriverState.MainWindow, nullptr, FALSE);
    ASSERT_TRUE(t::wait_idle(kWait_ms));
    t::Screenshot marked = t::read_screen();

    constexpr COLORREF kWhite = RGB(255, 255, 255);
    int picture_under_cells = 0; // cell pixels where the picture is not white
    for (int i = 0; i < BALL_COUNT; i++) {
        SCOPED_TRACE(testing::Message() << "Button " << i + 1);
        int disc = 0, white_squares = 0;
        POINT at = BallPositions[i]; // in the window's client area
        ASSERT_TRUE(ClientToScreen(DriverState.MainWindow, &at));
        for (int y = at.y; y < at.y + 11; y++)
            for (int x = at.x; x < at.x + 11; x++) {
                COLORREF before = plain.rgb(x, y), now = marked.rgb(x, y);
                if (before != kWhite) picture_under_cells++;
                if (now != before) disc++;
                if (now == kWhite && before != kWhite) white_squares++;
            }
        EXPECT_GT(disc, 0) << "no mark drawn";
        EXPECT_EQ(white_squares, 0) << "white drawn over the picture";
    }
    EXPECT_GT(picture_under_cells, 0) << "the check needs picture under the marks";
    ASSERT_NO_FATAL_FAILURE(exit_through_the_menu());
}

} // namespace
