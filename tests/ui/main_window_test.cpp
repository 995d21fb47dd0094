// The main window through the automation API on the headless screen: status line, menu
// commands, Exit, geometry. The program's own resources; the link is driven by setting
// PortHandle and DeviceFound directly.
#include <windows.h>

#include "driver_state.h"
#include "main_window.h"
#include "resource.h"

#include "kernel/clock.h"
#include "resources/resource_table.h"
#include "support/automation.h"
#include "user/screen.h"

#include "../platform/shell/screen_ink.h"
#include "../platform/window_directory/scoped_runtime_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace t = platform::testing;
using platform::clock_us;

namespace {

constexpr int kWait_ms = 5000;
constexpr char16_t kPortUnavailable[] = u"Port unavailable";
constexpr char16_t kPortReady[] = u"Port ready, Corvane not found";
constexpr char16_t kFunctioning[] = u"Corvane functioning";

// What reaches the main window, recorded by a subclass in front of MainWndProc.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::mutex seen_mutex;
std::vector<Seen> seen;

LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ACTIVATE || message == WM_CLOSE || message == WM_DESTROY) {
        std::lock_guard lock(seen_mutex);
        seen.push_back({message, wParam, lParam});
    }
    return CallWindowProcW(MainWndProc, window, message, wParam, lParam);
}

std::u16string status() {
    return t::window_text(DriverState.StatusLine);
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetDriverState();
        DriverState.PortHandle = INVALID_HANDLE_VALUE;
        std::lock_guard lock(seen_mutex);
        seen.clear();
    }
    void TearDown() override {
        if (ui_ && !ui_->ended())
            ui_->call([] {
                if (IsWindow(DriverState.MainWindow)) DestroyWindow(DriverState.MainWindow);
            });
        ui_.reset();
    }
    // Starts the user-interface thread (after any clock the test installs) and the window.
    void start() {
        ui_.emplace();
        BOOL made = FALSE;
        ui_->call([&] {
            made = InitInstance(platform::program_instance(), SW_SHOW);
            if (made)
                SetWindowLongPtrW(DriverState.MainWindow, GWLP_WNDPROC,
                                  reinterpret_cast<LONG_PTR>(Recorder));
        });
        ASSERT_TRUE(made);
        ASSERT_TRUE(t::wait_idle(kWait_ms));
    }
    void tap(int x, int y) {
        t::tap(x, y);
        ASSERT_TRUE(t::wait_idle(kWait_ms));
    }
    // Opens a menu of the bar (0 File, 1 Help) and taps its item (by row: File has Exit, then
    // Configure...).
    void choose(std::size_t menu, std::size_t item) {
        screen_ink::choose_menu_item(menu, item, kWait_ms);
    }
    HWND dialog(const char16_t* caption) { return t::find_window(nullptr, caption); }
    // Runs the test on a virtual clock; call before start(). Time moves only while both this
    // thread and the window's wait.
    platform::VirtualClock& use_virtual_clock() {
        clock_.emplace();
        use_clock_.emplace(*clock_);
        me_.emplace(*clock_);
        return *clock_;
    }

    ScopedRuntimeDir runtime_dir_;
    // Declared before the thread, so they outlive it.
    std::optional<platform::VirtualClock> clock_;
    std::optional<platform::ScopedClock> use_clock_;
    std::optional<platform::VirtualClock::Participant> me_;
    std::optional<t::UiThread> ui_;
};

TEST_F(MainWindow, StatusLineFollowsTheLinkEveryTwoSeconds) {
    platform::VirtualClock& clock = use_virtual_clock();
    start();
    clock_us created = clock.now_us();
    EXPECT_EQ(status(), u"") << "empty before the first tick";

    // The first tick comes 2000 ms after the window was made, not a moment sooner.
    EXPECT_FALSE(t::wait_for([] { return !status().empty(); }, 1999));
    ASSERT_TRUE(t::wait_for([] { return !status().empty(); }, 10));
    EXPECT_EQ(clock.now_us() - created, 2'000'000);
    EXPECT_EQ(status(), kPortUnavailable);

    struct Step {
        HANDLE port;
        BOOL found;
        const char16_t* text;
    };
    const Step steps[] = {
        {reinterpret_cast<HANDLE>(std::uintptr_t{0}), FALSE, kPortReady}, // 0 is an open port
        {reinterpret_cast<HANDLE>(std::uintptr_t{0}), TRUE, kFunctioning},
        {reinterpret_cast<HANDLE>(std::uintptr_t{7}), FALSE, kPortReady}, // the link lost again
        {INVALID_HANDLE_VALUE, TRUE, kPortUnavailable}, // no port wins over a stale DeviceFound
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "status " << std::string(s.text, s.text + 5));
        // Half a period later, so that the change has to wait for the next tick.
        ASSERT_FALSE(t::wait_for([] { return false; }, 1000));
        clock_us changed = clock.now_us();
        DriverState.PortHandle = s.port;
        DriverState.DeviceFound = s.found;
        ASSERT_TRUE(t::wait_for([&] { return status() == s.text; }, 2000));
        EXPECT_LE(clock.now_us() - changed, 2'000'000);
    }
}

TEST_F(MainWindow, FileExitClosesTheWindowAndEndsTheLoop) {
    start();
    HWND window = DriverState.MainWindow;
    choose(0, 0); // File, Exit
    ASSERT_TRUE(t::wait_for([&] { return ui_->ended(); }, kWait_ms));
    EXPECT_EQ(ui_->exit_code(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(DriverState.MenuBar));

    // WM_ACTIVATE (inactive, lParam the window itself) comes just before WM_CLOSE.
    std::lock_guard lock(seen_mutex);
    auto close =
        std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == WM_CLOSE; });
    ASSERT_NE(close, seen.end());
    ASSERT_NE(close, seen.begin());
    auto before = std::prev(close);
    EXPECT_EQ(before->message, static_cast<UINT>(WM_ACTIVATE));
    EXPECT_EQ(LOWORD(before->wParam), WA_INACTIVE);
    EXPECT_EQ(before->lParam, reinterpret_cast<LPARAM>(window));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const Seen& s) { return s.message == WM_DESTROY; }),
              1);
}

TEST_F(MainWindow, TheMenusOpenTheDialogs) {
    start();
    struct Case {
        std::size_t menu, item;
        const char16_t* caption;
    };
    const Case cases[] = {
        {0, 1, u"Configure"},        // File, "Configure..."
        {1, 0, u"About CE Corvane"}, // Help, "About"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "menu " << c.menu << " item " << c.item);
        choose(c.menu, c.item);
        ASSERT_TRUE(t::wait_for([&] { return dialog(c.caption) != nullptr; }, kWait_ms));
        ASSERT_TRUE(t::wait_idle(kWait_ms));
        EXPECT_FALSE(IsWindowEnabled(DriverState.MainWindow)) << "modal over the main window";
        // The caption's OK closes it.
        tap((platform::kNavOkRect.left + platform::kNavOkRect.right) / 2,
            (platform::kNavOkRect.top + platform::kNavOkRect.bottom) / 2);
        ASSERT_TRUE(t::wait_for([&] { return dialog(c.caption) == nullptr; }, kWait_ms));
        EXPECT_TRUE(IsWindowEnabled(DriverState.MainWindow));
        EXPECT_FALSE(ui_->ended());
    }
}

TEST_F(MainWindow, OtherCommandsGoToTheDefaultHandling) {
    start();
    // The menu-bar buttons' own commands, and one nobody knows: nothing opens, nothing closes.
    for (WORD command : {WORD{IDM_FILE_BUTTON}, WORD{IDM_HELP_BUTTON}, WORD{12345}}) {
        SCOPED_TRACE(testing::Message() << "command " << command);
        LRESULT r = -1;
        ui_->call([&] {
            r = SendMessageW(DriverState.MainWindow, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        });
        EXPECT_EQ(r, 0);
        ASSERT_TRUE(t::wait_idle(kWait_ms));
        EXPECT_EQ(dialog(u"Configure"), nullptr);
        EXPECT_EQ(dialog(u"About CE Corvane"), nullptr);
        EXPECT_TRUE(IsWindow(DriverState.MainWindow));
        EXPECT_TRUE(IsWindowEnabled(DriverState.MainWindow));
    }
    // A setting change is handed to the shell with the untouched activation record.
    ui_->call([] { SendMessageW(DriverState.MainWindow, WM_SETTINGCHANGE, 0, 0); });
    SHACTIVATEINFO zero{};
    EXPECT_EQ(std::memcmp(&DriverState.ActivateInfo, &zero, sizeof zero), 0);
    EXPECT_FALSE(ui_->ended());
}

TEST_F(MainWindow, LeavesTheBottomRowsToTheMenuBar) {
    start();
    ASSERT_NE(DriverState.MenuBar, nullptr);
    RECT window, client, bar;
    GetWindowRect(DriverState.MainWindow, &window);
    GetClientRect(DriverState.MainWindow, &client);
    GetWindowRect(DriverState.MenuBar, &bar);
    EXPECT_EQ(window.top, 26) << "below the navigation bar";
    EXPECT_EQ(client.right - client.left, 240);
    EXPECT_EQ(client.bottom - client.top, 268);
    EXPECT_EQ(bar.top, window.bottom);
    EXPECT_EQ(bar.bottom, 320);

    // The two lines: static, centred, ids 105 and 109, empty at first.
    struct Line {
        HWND hwnd;
        int id;
        RECT place;
    };
    const Line lines[] = {{DriverState.StatusLine, IDC_STATUS, {20, 248, 220, 268}},
                          {DriverState.CoordsLine, IDC_COORDS, {20, 220, 220, 240}}};
    for (const Line& l : lines) {
        SCOPED_TRACE(testing::Message() << "id " << l.id);
        EXPECT_EQ(t::find_child(DriverState.MainWindow, l.id), l.hwnd);
        EXPECT_EQ(GetWindowLongW(l.hwnd, GWL_STYLE), static_cast<LONG>(0x50000001));
        RECT r;
        GetWindowRect(l.hwnd, &r);
        MapWindowPoints(nullptr, DriverState.MainWindow, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_TRUE(EqualRect(&r, &l.place));
        EXPECT_EQ(t::window_text(l.hwnd), u"");
    }
    WCHAR name[100];
    GetClassNameW(DriverState.MainWindow, name, 100);
    EXPECT_EQ(std::u16string(name), u"CE_CORVANE");
    EXPECT_EQ(t::window_text(DriverState.MainWindow), u"ce_corvane");
}

} // namespace
