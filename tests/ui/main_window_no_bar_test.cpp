// The main window when the shell cannot make its menu bar: this binary's resources have no
// menu-bar definition (no_menu_bar.rc).
#include <windows.h>

#include "driver_state.h"
#include "main_window.h"

#include "kernel/clock.h"
#include "resources/resource_table.h"
#include "support/automation.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

using testing_support::ScopedRuntimeDir;

namespace t = platform::testing;

namespace {

TEST(MainWindowWithoutMenuBar, KeepsItsFullHeightAndWorks) {
    ScopedRuntimeDir runtime_dir;
    ResetDriverState();
    DriverState.PortHandle = INVALID_HANDLE_VALUE;
    platform::VirtualClock clock;
    platform::ScopedClock use(clock);
    platform::VirtualClock::Participant me(clock);
    t::UiThread ui; // ends (and is joined) before the clock goes
    BOOL made = FALSE;
    ui.call([&] { made = InitInstance(platform::program_instance(), SW_SHOW); });
    ASSERT_TRUE(made);
    EXPECT_EQ(DriverState.MenuBar, nullptr);
    EXPECT_EQ(t::find_window(u"menu_worker", nullptr), nullptr);
    RECT window, client;
    GetWindowRect(DriverState.MainWindow, &window);
    GetClientRect(DriverState.MainWindow, &client);
    EXPECT_EQ(window.top, 26);
    EXPECT_EQ(window.bottom, 320);
    EXPECT_EQ(client.right - client.left, 240);
    EXPECT_EQ(client.bottom - client.top, 294);
    // The status timer runs all the same.
    EXPECT_TRUE(t::wait_for(
        [] { return t::window_text(DriverState.StatusLine) == u"Port unavailable"; }, 5000));
    ui.call([] { DestroyWindow(DriverState.MainWindow); }); // WM_DESTROY with no bar to destroy
    EXPECT_TRUE(t::wait_for([&] { return ui.ended(); }, 5000));
}

} // namespace
