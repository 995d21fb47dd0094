// The display family: the choice of backend, and the SDL window under a private X server
// (size, the frame it shows, title, taps, keys, text and the close button).
#include "backends/display/sdl_display.h"
#include "gdi/surface.h"
#include "kernel/clock.h"

#include "../scoped_env.h"
#include "x_window.h"

#include <windows.h>

#include <dlfcn.h>

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

using namespace display_test;
using namespace platform;

namespace {

// Every input event the window hands on, in order.
struct Recorded {
    enum Kind { Pointer, Key, Char, Close } kind;
    int x = 0, y = 0;
    bool down = false;
    unsigned vk = 0;
    char16_t c = 0;
    bool operator==(const Recorded&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Recorded& r) {
    static const char* names[] = {"pointer", "key", "char", "close"};
    return o << names[r.kind] << "(" << r.x << "," << r.y << "," << r.down << ",vk " << r.vk
             << ",c " << int(r.c) << ")";
}

class RecordingInput final : public DisplayInput {
  public:
    void pointer(int x, int y, bool down) override { add({Recorded::Pointer, x, y, down}); }
    void key(unsigned char vk, bool down) override { add({Recorded::Key, 0, 0, down, vk}); }
    void character(char16_t c) override { add({Recorded::Char, 0, 0, false, 0, c}); }
    void close_requested() override { add({Recorded::Close}); }

    // Waits until n events have arrived; returns what has arrived by then.
    std::vector<Recorded> wait_for(std::size_t n, std::int64_t timeout_ms = 5000) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline_after_ms(timeout_ms),
                            [&] { return events_.size() >= n; });
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    void add(Recorded r) {
        std::lock_guard lock(mutex_);
        events_.push_back(r);
        changed_.notify_all();
    }
    std::mutex mutex_;
    ClockCondition changed_;
    std::vector<Recorded> events_;
};

// The display family's choice for a window whose input goes to `input`.
BackendChoice<DisplayBackend> display_choose(const char* value, int scale, DisplayInput& input) {
    BackendOptions options;
    options.scale = scale;
    options.display_input = &input;
    return display_family.choose(value, options);
}

TEST(DisplayChoose, AWindowRefusesABadScale) {
    // On a forced video driver the window is made without a desktop; the scale is refused first.
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    RecordingInput input;
    for (int scale : {0, -1, 9}) {
        auto made = display_choose("sdl", scale, input);
        EXPECT_EQ(made.backend, nullptr) << scale;
        EXPECT_EQ(made.error,
                  "display: display scale must be 1 to 8, not " + std::to_string(scale));
    }
    EXPECT_EQ(dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST(DisplayChoose, WithoutADisplayAutoIsHeadlessAndSdlFails) {
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        driver("SDL_VIDEODRIVER", nullptr);
    RecordingInput input;
    auto none = display_choose("none", 1, input).backend;
    ASSERT_NE(none, nullptr);
    auto made = display_choose("auto", 2, input);
    std::unique_ptr<DisplayBackend> automatic = std::move(made.backend);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(dynamic_cast<SdlDisplay*>(automatic.get()), nullptr) << "headless";
    EXPECT_TRUE(made.error.empty()) << made.error;
    // Headless takes frames and does nothing with them.
    Surface* screen = create_surface(kScreenWidth, kScreenHeight);
    automatic->present(*screen);
    automatic->set_title(u"ce_corvane");
    automatic->set_icon(*screen);
    destroy_surface(screen);
    auto sdl = display_choose("sdl", 1, input);
    EXPECT_EQ(sdl.backend, nullptr);
    EXPECT_EQ(sdl.error,
              "display: no display for the SDL window ($DISPLAY and $WAYLAND_DISPLAY are unset)");
    // None of it needed SDL: the library was never loaded.
    EXPECT_EQ(dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST(DisplayKeys, DialogKeysMapToVirtualKeys) {
    struct {
        int sdl;
        unsigned vk;
    } cases[] = {{SDLK_a, 'A'},
                 {SDLK_f, 'F'},
                 {SDLK_z, 'Z'},
                 {SDLK_0, '0'},
                 {SDLK_9, '9'},
                 {SDLK_BACKSPACE, VK_BACK},
                 {SDLK_DELETE, VK_DELETE},
                 {SDLK_LEFT, VK_LEFT},
                 {SDLK_RIGHT, VK_RIGHT},
                 {SDLK_HOME, VK_HOME},
                 {SDLK_END, VK_END},
                 {SDLK_TAB, VK_TAB},
                 {SDLK_RETURN, VK_RETURN},
                 {SDLK_KP_ENTER, VK_RETURN},
                 {SDLK_ESCAPE, VK_ESCAPE},
                 {SDLK_KP_0, VK_NUMPAD0},
                 {SDLK_F13, 0},
                 {SDLK_LGUI, 0}};
    for (auto c : cases)
        EXPECT_EQ(vk_of_sdl_key(c.sdl), c.vk) << "SDL key " << c.sdl;
}

// One X server and one window for the tests below; each test has the window to itself.
class SdlWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_.start(); }
    static void TearDownTestSuite() { server_.stop(); }
    void SetUp() override {
        x_ = server_.x();
        if (!x_) GTEST_SKIP() << "no X server: " << server_.why_not();
        std::string error;
        display_ = SdlDisplay::open(2, input_, error);
        ASSERT_NE(display_, nullptr) << error;
        ASSERT_NE(display_->x11_window(), 0u);
        window_ = static_cast<Window>(display_->x11_window());
        // The window is on the screen once the first frame (white) is shown and mapped.
        ASSERT_TRUE(display_->wait_frames_shown(0, 5000));
    }

    // Presents a frame until the window shows it (a frame put before the window is mapped is
    // lost, and the expose that follows shows it again); false when it never does.
    bool show(const Surface& screen, const std::function<Uint32(int, int)>& want) {
        for (int attempt = 1; attempt <= 20; ++attempt) {
            display_->present(screen);
            if (!display_->wait_frames_shown(shown_ + 1, 5000)) return false;
            ++shown_;
            if (window_matches(want)) return true;
        }
        return false;
    }

    bool window_matches(const std::function<Uint32(int, int)>& want) {
        return window_pixels_are(x_, window_, 2, want);
    }

    static XServer server_;
    Display* x_ = nullptr;
    RecordingInput input_;
    std::unique_ptr<SdlDisplay> display_;
    Window window_ = 0;
    std::uint64_t shown_ = 0;
};

XServer SdlWindow::server_;

TEST_F(SdlWindow, OpensAtTheScaledSize) {
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(x_, window_, &a));
    EXPECT_EQ(a.width, kScreenWidth * 2);
    EXPECT_EQ(a.height, kScreenHeight * 2);
}

TEST_F(SdlWindow, ShowsThePresentedFramePixelForPixel) {
    Surface* screen = create_surface(kScreenWidth, kScreenHeight);
    auto colour = [](int x, int y) -> Uint32 {
        return 0xFF000000u | Uint32(x) << 16 | Uint32(y & 0xFF) << 8 | Uint32((x ^ y) & 0xFF);
    };
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            screen->row(y)[x] = colour(x, y);
    EXPECT_TRUE(show(*screen, colour));
    // The caller may change its surface at once: the window keeps the copy it took.
    std::fill(screen->pixels.begin(), screen->pixels.end(), 0xFF000000u);
    EXPECT_TRUE(window_matches(colour));
    // A frame of another size is not one of the screen's: ignored.
    Surface* odd = create_surface(10, 10);
    display_->present(*odd);
    destroy_surface(odd);
    destroy_surface(screen);
}

// Only the pixels that differ from what the window shows are drawn again, however much of the
// screen a presentation says changed; whatever is presented, the window ends up showing it.
TEST_F(SdlWindow, DrawsOnlyThePixelsThatDiffer) {
    Surface* screen = create_surface(kScreenWidth, kScreenHeight);
    auto white = [](int, int) -> Uint32 { return 0xFFFFFFFFu; };
    ASSERT_TRUE(show(*screen, white));
    display_->take_drawn();
    auto mark = [](int x, int y) -> Uint32 {
        return x >= 30 && x < 40 && y >= 40 && y < 45 ? 0xFF000000u : 0xFFFFFFFFu;
    };
    for (int y = 40; y < 45; ++y)
        std::fill_n(screen->row(y) + 30, 10, 0xFF000000u);
    display_->present(*screen); // the whole screen "changed"
    ASSERT_TRUE(display_->wait_frames_shown(++shown_, 5000));
    // What was drawn for the presentations; an expose of the window, drawn whole, may come
    // at any time and is no answer to them.
    auto drawn_for_frames = [this] {
        std::vector<std::vector<LONG>> out;
        for (const RECT& r : display_->take_drawn())
            if (!(r.left == 0 && r.top == 0 && r.right == kScreenWidth &&
                  r.bottom == kScreenHeight))
                out.push_back({r.left, r.top, r.right, r.bottom});
        return out;
    };
    EXPECT_EQ(drawn_for_frames(), (std::vector<std::vector<LONG>>{{30, 40, 40, 45}}));
    EXPECT_TRUE(window_matches(mark));
    // The same frame again draws nothing; a change outside the rectangle said to have changed
    // is not looked at.
    display_->present(*screen);
    screen->row(300)[200] = 0xFF000000u;
    display_->present(*screen, RECT{0, 0, 100, 100});
    ASSERT_TRUE(display_->wait_frames_shown(shown_ += 2, 5000));
    EXPECT_TRUE(drawn_for_frames().empty());
    EXPECT_TRUE(window_matches(mark));
    destroy_surface(screen);
}

TEST_F(SdlWindow, TitleIsSet) {
    display_->set_title(u"ce_corvane \u00e9");
    Surface* screen = create_surface(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(show(*screen, [](int, int) { return 0xFFFFFFFFu; }));
    destroy_surface(screen);
    EXPECT_EQ(window_title(x_, window_), "ce_corvane \xc3\xa9");
}

TEST_F(SdlWindow, ClickArrivesUnscaled) {
    Surface* screen = create_surface(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(show(*screen, [](int, int) { return 0xFFFFFFFFu; }));
    destroy_surface(screen);
    move_pointer(x_, window_, 2, 100, 50);
    press_button(x_, 1);
    move_pointer(x_, window_, 2, 239, 319);
    press_button(x_, 1);
    press_button(x_, 3); // other buttons are not taps
    // A last tap behind it shows that the right button has been handled, and went nowhere;
    // nothing the test sent is still on its way when the window closes.
    move_pointer(x_, window_, 2, 10, 20);
    press_button(x_, 1);
    auto got = input_.wait_for(6);
    std::vector<Recorded> want = {
        {Recorded::Pointer, 100, 50, true},  {Recorded::Pointer, 100, 50, false},
        {Recorded::Pointer, 239, 319, true}, {Recorded::Pointer, 239, 319, false},
        {Recorded::Pointer, 10, 20, true},   {Recorded::Pointer, 10, 20, false}};
    EXPECT_EQ(got, want);
}

TEST_F(SdlWindow, KeysAndTextArrive) {
    Surface* screen = create_surface(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(show(*screen, [](int, int) { return 0xFFFFFFFFu; }));
    destroy_surface(screen);
    move_pointer(x_, window_, 2, 10, 10); // focus follows the pointer without a window manager
    XSetInputFocus(x_, window_, RevertToPointerRoot, CurrentTime);
    press_key(x_, XK_4);
    press_key(x_, XK_BackSpace);
    auto got = input_.wait_for(5);
    std::vector<Recorded> want = {{Recorded::Key, 0, 0, true, '4'},
                                  {Recorded::Char, 0, 0, false, 0, u'4'},
                                  {Recorded::Key, 0, 0, false, '4'},
                                  {Recorded::Key, 0, 0, true, VK_BACK},
                                  {Recorded::Key, 0, 0, false, VK_BACK}};
    EXPECT_EQ(got, want);
}

TEST_F(SdlWindow, CloseButtonAsksTheProgramToClose) {
    ask_to_close(x_, window_);
    auto got = input_.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Recorded::Close);
}

TEST_F(SdlWindow, AutoChoosesTheWindowWhenThereIsADisplay) {
    display_.reset(); // one window at a time
    auto chosen = display_choose("auto", 1, input_);
    ASSERT_NE(chosen.backend, nullptr) << chosen.error;
    auto* sdl = dynamic_cast<SdlDisplay*>(chosen.backend.get());
    ASSERT_NE(sdl, nullptr);
    EXPECT_EQ(sdl->scale(), 1);
}

// Brought forward (a second copy asked for it): under a window manager that takes
// _NET_ACTIVE_WINDOW, that request alone, marked as an application's, with a server time taken
// at the request (not one from the window's start, which the manager may refuse as stale);
// with none that takes it, SDL raises the window itself. The test plays the window manager: it
// redirects the root's requests on a connection of its own.
struct ForwardCase {
    const char* name;
    bool manager_takes_activation; // _NET_SUPPORTED on the root lists _NET_ACTIVE_WINDOW
};

void PrintTo(const ForwardCase& c, std::ostream* os) {
    *os << c.name;
}

class SdlWindowForward : public SdlWindow, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(SdlWindowForward, AsksTheWindowManagerOrRaisesItself) {
    Display* wm = XOpenDisplay(nullptr);
    ASSERT_NE(wm, nullptr);
    Window root = DefaultRootWindow(wm);
    Atom supported = XInternAtom(wm, "_NET_SUPPORTED", False);
    Atom active = XInternAtom(wm, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(wm, root, SubstructureRedirectMask | PropertyChangeMask);
    // The property's change stamps the time before the request.
    Atom listed[] = {active};
    XChangeProperty(wm, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(listed),
                    GetParam().manager_takes_activation ? 1 : 0);
    XSync(wm, False);
    XEvent e;
    Time before = 0;
    while (XCheckTypedEvent(wm, PropertyNotify, &e))
        if (e.xproperty.atom == supported) before = e.xproperty.time;
    ASSERT_NE(before, 0u);

    EXPECT_TRUE(display_->bring_to_front(true));
    // What reaches the window manager first about our window.
    bool got = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!got && std::chrono::steady_clock::now() < deadline) {
        while (!got && XPending(wm)) {
            XNextEvent(wm, &e);
            got = (e.type == ClientMessage && e.xclient.window == window_) ||
                  (e.type == ConfigureRequest && e.xconfigurerequest.window == window_);
        }
        pollfd p{ConnectionNumber(wm), POLLIN, 0};
        if (!got) poll(&p, 1, 100);
    }
    XDeleteProperty(wm, root, supported);
    XSync(wm, False);
    XCloseDisplay(wm); // and the redirection with it
    ASSERT_TRUE(got) << "nothing reached the window manager";
    if (GetParam().manager_takes_activation) {
        ASSERT_EQ(e.type, ClientMessage);
        EXPECT_EQ(e.xclient.message_type, active);
        EXPECT_EQ(e.xclient.data.l[0], 1) << "source: an application";
        EXPECT_GE(static_cast<Time>(e.xclient.data.l[1]), before) << "a time from now";
    } else {
        ASSERT_EQ(e.type, ConfigureRequest) << "raised by SDL";
        EXPECT_TRUE(e.xconfigurerequest.value_mask & CWStackMode);
        EXPECT_EQ(e.xconfigurerequest.detail, Above);
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, SdlWindowForward,
                         ::testing::Values(ForwardCase{"TakesActivation", true},
                                           ForwardCase{"None", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessDisplay, HasNothingToBringForward) {
    RecordingInput input;
    auto none = display_choose("none", 1, input);
    ASSERT_NE(none.backend, nullptr) << none.error;
    EXPECT_FALSE(none.backend->bring_to_front(true));
}

} // namespace
