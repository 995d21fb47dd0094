// The automation API: waits on the clock, the user-interface thread, finding windows, typing,
// and reading the screen.
#include "support/automation.h"
#include "support/png.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace at = platform::testing;

namespace {

// One window class serves the tests: its procedure records keyboard messages, counts WM_DESTROY
// and fills its area with the colour kept in GWL_USERDATA. The timing test runs on a virtual
// clock, so it can expect exact times; the others start a UiThread, create their windows on it
// through call, and check results from the test thread. Windows are destroyed on that thread too,
// because DestroyWindow works only for the owner. The records are shared globals, so a test clears
// the one it is about to check.
constexpr std::int64_t kLimit_ms = 10000;

std::mutex seen_mutex;
std::vector<std::pair<UINT, WPARAM>> seen; // keyboard messages
// Atomic because the window's thread counts while the test thread resets and reads it.
std::atomic<int> destroyed{0};

LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN || msg == WM_CHAR) {
        std::lock_guard<std::mutex> g(seen_mutex);
        seen.push_back({msg, wp});
    }
    if (msg == WM_DESTROY) ++destroyed;
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        // The colour is looked up at each paint, so new user data shows after the next
        // invalidation. A new window holds 0, which paints black.
        HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWL_USERDATA)));
        FillRect(dc, &ps.rcPaint, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

const char16_t* test_class() {
    // Registered once, on first use, because registering the same class name again would fail.
    static ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"automation_test";
        return RegisterClassW(&wc);
    }();
    return atom ? u"automation_test" : nullptr;
}

HWND make(const char16_t* title, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
          int id = 0) {
    // For a child window the menu argument carries the control id; a top-level window passes 0,
    // meaning no menu.
    return CreateWindowExW(0, test_class(), title, style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

TEST(Automation, WaitForGivesUpAtItsLimitOnTheVirtualClock) {
    platform::VirtualClock clock;
    platform::ScopedClock use(clock);
    EXPECT_TRUE(at::wait_for([] { return true; }, 1000));
    EXPECT_EQ(clock.now_us(), 0) << "no time passes when the condition holds";
    EXPECT_FALSE(at::wait_for([] { return false; }, 1000));
    // The full limit: 1000 ms is 1,000,000 us.
    EXPECT_EQ(clock.now_us(), 1000000);
    int calls = 0;
    EXPECT_TRUE(at::wait_for([&] { return ++calls == 3; }, 1000));
    // The first check comes at once and the next two after 5 ms each, so 10,000 us are added to
    // the 1,000,000 already passed.
    EXPECT_EQ(clock.now_us(), 1010000) << "checked again at least every 5 ms";
}

TEST(Automation, UiThreadRunsCallsAndEndsWithItsLoop) {
    auto ui = std::make_unique<at::UiThread>();
    DWORD on = 0;
    // A plain local is enough here, as call returns only after the function has run; the posted
    // one below needs an atomic.
    ui->call([&] { on = GetCurrentThreadId(); });
    EXPECT_EQ(on, ui->thread_id());
    EXPECT_NE(on, GetCurrentThreadId());
    std::atomic<bool> posted{false};
    ui->post([&] { posted = true; });
    EXPECT_TRUE(at::wait_for([&] { return posted.load(); }, kLimit_ms));
    EXPECT_FALSE(ui->ended());
    // The 4 travels as the wParam of WM_QUIT and comes back as exit_code.
    ui->post([] { PostQuitMessage(4); });
    EXPECT_TRUE(at::wait_for([&] { return ui->ended(); }, kLimit_ms));
    EXPECT_EQ(ui->exit_code(), 4);
    ui->call([] { ADD_FAILURE() << "the loop has ended: nothing runs"; });
    ui.reset();

    // Its destructor ends the loop; the windows left open are destroyed on the way out.
    HWND left = nullptr;
    {
        at::UiThread running;
        running.call([&] { left = make(u"left open", WS_VISIBLE, 0, 26, 50, 50); });
        // Reset once the window exists and before the brace, where the destructor ends the loop
        // and joins, so the count of 1 is final when it is checked.
        destroyed = 0;
    }
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_FALSE(IsWindow(left));
}

TEST(Automation, FindsWindowsAndReadsTheirText) {
    at::UiThread ui;
    HWND top = nullptr, line = nullptr, deep = nullptr;
    ui.call([&] {
        top = make(u"ce_corvane", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
        line = make(u"Port unavailable", WS_CHILD | WS_VISIBLE, 20, 248, 200, 20, top, 105);
        // A child of line rather than top, so finding it from top takes a search two levels down.
        deep = make(u"(0,0)", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, line, 109);
    });
    // Class names match without regard to case.
    EXPECT_EQ(at::find_window(u"AUTOMATION_TEST", nullptr), top);
    EXPECT_EQ(at::find_window(nullptr, u"ce_corvane"), top);
    EXPECT_EQ(at::find_window(u"automation_test", u"other"), nullptr);
    EXPECT_EQ(at::find_child(top, 105), line);
    EXPECT_EQ(at::find_child(top, 109), deep) << "at any depth";
    EXPECT_EQ(at::find_child(top, 1), nullptr);
    EXPECT_EQ(at::find_child_by_text(top, u"(0,0)"), deep);
    EXPECT_EQ(at::window_text(line), u"Port unavailable");
    // A made-up handle reads as empty text.
    EXPECT_EQ(at::window_text(reinterpret_cast<HWND>(0x4)), u"");
    ui.call([&] { DestroyWindow(top); });
    EXPECT_EQ(at::find_child(top, 105), nullptr);
}

TEST(Automation, TypingSendsCharactersAndControlKeys) {
    at::UiThread ui;
    HWND top = nullptr;
    ui.call([&] { top = make(u"t", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0); });
    {
        std::lock_guard<std::mutex> g(seen_mutex);
        seen.clear();
    }
    at::type_text(u"1b\b\n");
    ASSERT_TRUE(at::wait_idle(kLimit_ms));
    // Held to the end of the test, even across the call that destroys the window. That does not
    // block because Proc takes this mutex only for keyboard messages.
    std::lock_guard<std::mutex> g(seen_mutex);
    // Typed characters arrive as WM_CHAR alone. Backspace and newline are key presses, which
    // TranslateMessage follows with a WM_CHAR: 8 for VK_BACK, and 13, not 10, for VK_RETURN.
    std::vector<std::pair<UINT, WPARAM>> want{{WM_CHAR, '1'},          {WM_CHAR, 'b'},
                                              {WM_KEYDOWN, VK_BACK},   {WM_CHAR, 8},
                                              {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}};
    EXPECT_EQ(seen, want);
    ui.call([&] { DestroyWindow(top); });
}

TEST(Automation, TheScreenIsReadAndSavedAsPainted) {
    at::UiThread ui;
    HWND top = nullptr;
    ui.call([&] {
        top = make(u"t", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
        // A first colour unlike the final one, so a screen left from an earlier paint would fail
        // the check.
        SetWindowLongPtrW(top, GWL_USERDATA, RGB(10, 200, 30));
    });
    // Repainted from here, in another colour: wait_idle returns once it shows.
    SetWindowLongPtrW(top, GWL_USERDATA, RGB(200, 10, 30));
    InvalidateRect(top, nullptr, FALSE);
    ASSERT_TRUE(at::wait_idle(kLimit_ms));
    at::Screenshot s = at::read_screen();
    ASSERT_EQ(s.width, 240);
    ASSERT_EQ(s.height, 320);
    EXPECT_EQ(s.rgb(100, 100), RGB(200, 10, 30));

    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "-automation_screen.png";
    ASSERT_TRUE(at::save_screenshot(path));
    at::Screenshot png;
    std::string error;
    ASSERT_TRUE(at::read_png(path, png, error)) << error;
    ASSERT_EQ(png.width, 240);
    ASSERT_EQ(png.height, 320);
    int differ = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            differ += png.argb(x, y) != s.argb(x, y);
    EXPECT_EQ(differ, 0) << "the file holds the screen, alpha and all";
    std::remove(path.c_str());
    EXPECT_FALSE(at::save_screenshot("/nonexistent-dir/x.png"));
    EXPECT_FALSE(at::read_png("/nonexistent-dir/x.png", png, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
    ui.call([&] { DestroyWindow(top); });
}

} // namespace
