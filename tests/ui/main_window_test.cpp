// The main window through the automation API on the headless screen: status line, menu
// commands, Exit, geometry. The program's own resources; the link is driven by setting
// PortHandle and DeviceFound directly. The test is linked with DefWindowProcW and
// SHHandleWMSettingChange wrapped (see CMakeLists.txt), so it sees what the window procedure
// hands to the default handling and to the shell.
#include <windows.h>

#include "driver_state.h"
#include "main_window.h"
#include "resource.h"

#include "kernel/clock.h"
#include "resources/resource_table.h"
#include "support/automation.h"
#include "user/screen.h"

#include "../platform/shell/screen_ink.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

using testing_support::ScopedRuntimeDir;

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

// What MainWndProc hands on to DefWindowProcW and to the shell, recorded by the wrapped
// platform calls below. Only calls for the main window count.
struct Call {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
struct SettingChange {
    HWND window;
    WPARAM wParam;
    LPARAM lParam;
    const SHACTIVATEINFO* record;
    SHACTIVATEINFO seen; // the record as it was when the shell got it
};
std::vector<Call> defaulted;                // guarded by seen_mutex
std::vector<SettingChange> setting_changes; // guarded by seen_mutex

// What the default handling gives for a command, in place of its 0, so that a test can tell
// the window procedure passing on DefWindowProcW's result from returning 0 itself.
constexpr LRESULT kDefaultCommandResult = 0x5EED;

} // namespace

// The platform's own DefWindowProcW and SHHandleWMSettingChange, under the linker's names for
// them, and the spies that take their place for every caller in this test.
LRESULT RealDefWindowProc(HWND, UINT, WPARAM, LPARAM) asm("__real_" DEF_WINDOW_PROC_SYMBOL);
BOOL RealSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO*) asm("__real_" SETTING_CHANGE_SYMBOL);

LRESULT DefaultProcSpy(HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam) asm("__wrap_" DEF_WINDOW_PROC_SYMBOL);
LRESULT DefaultProcSpy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = RealDefWindowProc(window, message, wParam, lParam);
    if (window != DriverState.MainWindow) return r;
    if (message == WM_COMMAND) r = kDefaultCommandResult;
    std::lock_guard lock(seen_mutex);
    defaulted.push_back({message, wParam, lParam});
    return r;
}

BOOL SettingChangeSpy(HWND window, WPARAM wParam, LPARAM lParam,
                      SHACTIVATEINFO* record) asm("__wrap_" SETTING_CHANGE_SYMBOL);
BOOL SettingChangeSpy(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* record) {
    SettingChange c{window, wParam, lParam, record, {}};
    if (record) std::memcpy(&c.seen, record, sizeof c.seen);
    {
        std::lock_guard lock(seen_mutex);
        setting_changes.push_back(c);
    }
    return RealSettingChange(window, wParam, lParam, record);
}

namespace {

// The messages of one kind that reached the default handling.
std::vector<Call> defaulted_of(UINT message) {
    std::lock_guard lock(seen_mutex);
    std::vector<Call> out;
    for (const Call& c : defaulted)
        if (c.message == message) out.push_back(c);
    return out;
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
        defaulted.clear();
        setting_changes.clear();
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

// The command numbers the handheld's menus send are fixed: the window answers them as numbers,
// whatever the header's names say.
TEST_F(MainWindow, AnswersTheHandheldsCommandNumbers) {
    start();
    struct Case {
        WORD command;
        const char16_t* caption;
    };
    const Case dialogs[] = {{40008, u"Configure"}, {40003, u"About CE Corvane"}};
    for (const Case& c : dialogs) {
        SCOPED_TRACE(testing::Message() << "command " << c.command);
        HWND window = DriverState.MainWindow;
        ui_->post([=] { SendMessageW(window, WM_COMMAND, MAKEWPARAM(c.command, 0), 0); });
        ASSERT_TRUE(t::wait_for([&] { return dialog(c.caption) != nullptr; }, kWait_ms));
        ASSERT_TRUE(t::wait_idle(kWait_ms));
        tap((platform::kNavOkRect.left + platform::kNavOkRect.right) / 2,
            (platform::kNavOkRect.top + platform::kNavOkRect.bottom) / 2);
        ASSERT_TRUE(t::wait_for([&] { return dialog(c.caption) == nullptr; }, kWait_ms));
    }
    HWND window = DriverState.MainWindow;
    ui_->post([=] { SendMessageW(window, WM_COMMAND, MAKEWPARAM(40007, 0), 0); });
    ASSERT_TRUE(t::wait_for([&] { return ui_->ended(); }, kWait_ms)) << "40007 is Exit";
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(defaulted_of(WM_COMMAND).empty()) << "a command went to DefWindowProcW";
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

    // The window procedure leaves both to DefWindowProcW, whose WM_CLOSE destroys the window;
    // Exit itself is no command for the default handling.
    auto closed = std::find_if(defaulted.begin(), defaulted.end(),
                               [](const Call& c) { return c.message == WM_CLOSE; });
    ASSERT_NE(closed, defaulted.end()) << "WM_CLOSE never reached DefWindowProcW";
    auto inactive = std::find_if(defaulted.begin(), closed, [&](const Call& c) {
        return c.message == WM_ACTIVATE && LOWORD(c.wParam) == WA_INACTIVE &&
               c.lParam == reinterpret_cast<LPARAM>(window);
    });
    EXPECT_NE(inactive, closed) << "WM_ACTIVATE did not reach DefWindowProcW before WM_CLOSE";
    EXPECT_EQ(std::count_if(defaulted.begin(), defaulted.end(),
                            [](const Call& c) { return c.message == WM_COMMAND; }),
              0);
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
        EXPECT_TRUE(defaulted_of(WM_COMMAND).empty()) << "the command also went to DefWindowProcW";
    }
}

TEST_F(MainWindow, OtherCommandsGoToTheDefaultHandling) {
    use_virtual_clock();
    start();
    HWND window = DriverState.MainWindow;
    // After the first tick the status line keeps its text, so the screen stays as it is
    // unless something opens.
    ASSERT_TRUE(t::wait_for([] { return !status().empty(); }, 2100));
    ASSERT_TRUE(t::wait_idle(kWait_ms));

    // The menu-bar buttons' own commands, and ones nobody knows: the whole message reaches
    // DefWindowProcW once and its result comes back; nothing opens, nothing closes.
    const LPARAM from = reinterpret_cast<LPARAM>(HWND{DriverState.MenuBar});
    const WPARAM commands[] = {MAKEWPARAM(IDM_FILE_BUTTON, 0), MAKEWPARAM(IDM_HELP_BUTTON, 0),
                               MAKEWPARAM(12345, 0), MAKEWPARAM(IDM_HELP_BUTTON, 1)};
    for (WPARAM command : commands) {
        SCOPED_TRACE(testing::Message() << "wParam 0x" << std::hex << command);
        {
            std::lock_guard lock(seen_mutex);
            defaulted.clear();
        }
        t::Screenshot before = t::read_screen();
        LRESULT r = -1;
        ui_->call([&] { r = SendMessageW(window, WM_COMMAND, command, from); });
        EXPECT_EQ(r, kDefaultCommandResult) << "not DefWindowProcW's result";
        ASSERT_TRUE(t::wait_idle(kWait_ms));

        std::vector<Call> passed = defaulted_of(WM_COMMAND);
        ASSERT_EQ(passed.size(), 1u) << "the command did not reach DefWindowProcW once";
        EXPECT_EQ(passed[0].wParam, command);
        EXPECT_EQ(passed[0].lParam, from);
        EXPECT_TRUE(t::read_screen().pixels == before.pixels) << "something appeared";
        EXPECT_EQ(dialog(u"Configure"), nullptr);
        EXPECT_EQ(dialog(u"About CE Corvane"), nullptr);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(IsWindow(DriverState.MenuBar));
        EXPECT_TRUE(IsWindowEnabled(window));
        EXPECT_FALSE(ui_->ended());
        std::lock_guard lock(seen_mutex);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const Seen& s) {
                                    return s.message == WM_CLOSE || s.message == WM_DESTROY;
                                }),
                  0)
            << "the window was closed";
    }
}

TEST_F(MainWindow, ASettingChangeGoesToTheShellWithTheZeroFilledRecord) {
    start();
    HWND window = DriverState.MainWindow;
    const WPARAM what = 0xE0; // the input panel's setting
    const LPARAM detail = 0x1234;
    LRESULT r = -1;
    ui_->call([&] { r = SendMessageW(window, WM_SETTINGCHANGE, what, detail); });
    EXPECT_EQ(r, 0);

    std::lock_guard lock(seen_mutex);
    ASSERT_EQ(setting_changes.size(), 1u) << "the shell was not told";
    const SettingChange& c = setting_changes[0];
    EXPECT_EQ(c.window, window);
    EXPECT_EQ(c.wParam, what);
    EXPECT_EQ(c.lParam, detail);
    EXPECT_EQ(c.record, &DriverState.ActivateInfo);
    // Never filled in: even its size field is 0.
    EXPECT_EQ(c.seen.cbSize, 0u);
    EXPECT_EQ(c.seen.hwndLastFocus, nullptr);
    EXPECT_EQ(c.seen.fSipUp, 0u);
    EXPECT_EQ(c.seen.fSipOnDeactivation, 0u);
    EXPECT_EQ(c.seen.fActive, 0u);
    EXPECT_EQ(c.seen.fReserved, 0u);
    for (const Call& d : defaulted)
        EXPECT_NE(d.message, static_cast<UINT>(WM_SETTINGCHANGE)) << "also given to DefWindowProcW";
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
