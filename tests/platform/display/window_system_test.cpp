// The SDL window in front of the real window system: what the program paints reaches the
// window, a click on the window reaches the program's window in client coordinates, typing
// arrives as keys and characters, the title follows the foreground window, and closing the
// window sends it WM_CLOSE.
#include "backends/display/sdl_display.h"
#include "kernel/backends.h"
#include "support/automation.h"
#include "support/scratch_dir.h"

#include "x_window.h"

#include <windows.h>
#include <windowsx.h>

#include <memory>
#include <mutex>
#include <vector>

using namespace display_test;
using namespace platform;
namespace at = platform::testing;

namespace {

constexpr int kScale = 2;
constexpr COLORREF kBackground = RGB(20, 90, 200);

struct Seen {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

std::mutex seen_mutex;
std::vector<Seen> seen; // guarded by seen_mutex

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_KEYDOWN || msg == WM_KEYUP ||
        msg == WM_CHAR || msg == WM_CLOSE) {
        std::lock_guard lock(seen_mutex);
        seen.push_back({msg, wp, lp});
        if (msg == WM_CLOSE) return 0; // the test closes it itself
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::vector<Seen> seen_now() {
    std::lock_guard lock(seen_mutex);
    return seen;
}

class WindowSystemDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        runtime_ = std::make_unique<testing_support::ScopedRuntimeDir>("corvane-display-test");
        server_.start();
    }
    static void TearDownTestSuite() {
        server_.stop();
        runtime_.reset();
    }

    void SetUp() override {
        x_ = server_.x();
        if (!x_) GTEST_SKIP() << "no X server: " << server_.why_not();
        BackendOptions options;
        options.scale = kScale;
        auto made = display_family.choose("sdl", options);
        display_ = std::move(made.backend);
        ASSERT_NE(display_, nullptr) << made.error;
        sdl_ = dynamic_cast<SdlDisplay*>(display_.get());
        ASSERT_NE(sdl_, nullptr);
        window_ = static_cast<Window>(sdl_->x11_window());
        use_display_ = std::make_unique<ScopedDisplay>(*display_);
        ui_ = std::make_unique<at::UiThread>();
        ui_->call([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RecordingProc;
            wc.hbrBackground = CreateSolidBrush(kBackground);
            wc.lpszClassName = u"DISPLAY_TEST";
            RegisterClassW(&wc);
            app_ = CreateWindowExW(0, u"DISPLAY_TEST", u"ce_corvane", WS_VISIBLE, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                   nullptr, nullptr);
            UpdateWindow(app_);
        });
        ASSERT_NE(app_, nullptr);
        ASSERT_TRUE(at::wait_idle(5000));
        std::lock_guard lock(seen_mutex);
        seen.clear();
    }
    void TearDown() override {
        if (ui_) {
            ui_->call([this] {
                DestroyWindow(app_);
                UnregisterClassW(u"DISPLAY_TEST", nullptr);
            });
            ui_.reset();
        }
        use_display_.reset();
        display_.reset();
    }

    // The X window's pixels equal the window system's screen, each pixel kScale x kScale.
    bool window_shows_screen() {
        at::Screenshot shot = at::read_screen();
        return window_pixels_are(x_, window_, kScale,
                                 [&](int x, int y) { return shot.argb(x, y); });
    }

    void click_at(int screen_x, int screen_y) {
        move_pointer(x_, window_, kScale, screen_x, screen_y);
        press_button(x_, 1);
    }

    static std::unique_ptr<testing_support::ScopedRuntimeDir> runtime_;
    static XServer server_;
    Display* x_ = nullptr;
    std::unique_ptr<DisplayBackend> display_;
    std::unique_ptr<ScopedDisplay> use_display_; // display_ in the table while the test runs
    SdlDisplay* sdl_ = nullptr;
    Window window_ = 0;
    std::unique_ptr<at::UiThread> ui_;
    HWND app_ = nullptr;
};

std::unique_ptr<testing_support::ScopedRuntimeDir> WindowSystemDisplay::runtime_;
XServer WindowSystemDisplay::server_;

TEST_F(WindowSystemDisplay, WindowShowsTheComposedScreenAndItsTitle) {
    at::Screenshot shot = at::read_screen();
    EXPECT_EQ(shot.rgb(120, 200), kBackground) << "the program's window is on the screen";
    EXPECT_TRUE(at::wait_for([&] { return window_shows_screen(); }, 5000));

    EXPECT_TRUE(at::wait_for([&] { return window_title(x_, window_) == "ce_corvane"; }, 5000))
        << window_title(x_, window_);
}

TEST_F(WindowSystemDisplay, ClickReachesTheWindowInClientCoordinates) {
    ASSERT_TRUE(at::wait_for([&] { return window_shows_screen(); }, 5000));
    click_at(60, 26 + 40);
    ASSERT_TRUE(at::wait_for([] { return seen_now().size() >= 2; }, 5000));
    auto got = seen_now();
    EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(GET_X_LPARAM(got[0].lp), 60);
    EXPECT_EQ(GET_Y_LPARAM(got[0].lp), 40);
    EXPECT_EQ(got[1].msg, static_cast<UINT>(WM_LBUTTONUP));
}

TEST_F(WindowSystemDisplay, TypingArrivesAsKeysAndCharacters) {
    ASSERT_TRUE(at::wait_for([&] { return window_shows_screen(); }, 5000));
    click_at(10, 100); // the pointer over the window gives it the X focus
    XSetInputFocus(x_, window_, RevertToPointerRoot, CurrentTime);
    press_key(x_, XK_7);
    // Down, character and up: the whole key has been handled before the count below, and
    // nothing the test typed is still on its way when the window closes.
    auto typed = [] {
        bool key = false, chr = false, up = false;
        for (auto& s : seen_now()) {
            key |= s.msg == WM_KEYDOWN && s.wp == '7';
            chr |= s.msg == WM_CHAR && s.wp == u'7';
            up |= s.msg == WM_KEYUP && s.wp == '7';
        }
        return key && chr && up;
    };
    EXPECT_TRUE(at::wait_for(typed, 5000));
    int chars = 0;
    for (auto& s : seen_now())
        chars += s.msg == WM_CHAR;
    EXPECT_EQ(chars, 1) << "one character per key, not two";
}

TEST_F(WindowSystemDisplay, ClosingTheWindowSendsWmClose) {
    ask_to_close(x_, window_);
    EXPECT_TRUE(at::wait_for(
        [] {
            for (auto& s : seen_now())
                if (s.msg == WM_CLOSE) return true;
            return false;
        },
        5000));
}

} // namespace
