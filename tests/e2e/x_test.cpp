// The corvane command in front of a real X server (a private Xvfb for each test): its SDL
// window shows what the headless screen shows in the same state, and with --keys xtest the
// pad's stick and buttons reach another X client as keys, with no modifier left down.
#include "program_run.h"
#include "support/process.h"

#include "settings_store.h"

#include <X11/XF86keysym.h>

// After gtest and windows.h: Xlib's macros (None, Bool, ...) would clash with them.
#include "../platform/display/x_window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace e2e {

using testing_support::PollFor;
using testing_support::Process;
using testing_support::read_whole_file;

namespace {

constexpr int kScale = 2; // the command's default zoom

// Pixels of the window that differ from the screen (each screen pixel kScale x kScale).
int DifferingPixels(Display* x, Window w, const t::Screenshot& screen) {
    int width = platform::kScreenWidth * kScale, height = platform::kScreenHeight * kScale;
    XImage* img = XGetImage(x, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return width * height;
    int n = 0;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            n += (XGetPixel(img, px, py) & 0xFFFFFF) !=
                 (screen.argb(px / kScale, py / kScale) & 0xFFFFFF);
    XDestroyImage(img);
    return n;
}

// The environment for a corvane process on the private server: nothing that would send SDL
// or the key sink elsewhere, and its own runtime folder.
std::vector<std::string> OnServer(const testing_x::Xvfb& server, const std::string& runtime) {
    return {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
            "XDG_RUNTIME_DIR=" + runtime};
}

// The server repeats a key held longer than its delay (a release and a press each time);
// the client is to see only what the driver sends.
void NoAutoRepeat(testing_x::FocusedWindow& client) {
    XAutoRepeatOff(client.display());
    XSync(client.display(), False);
}

using CorvaneOnX = ProgramRun;

TEST_F(CorvaneOnX, TheSdlWindowShowsWhatTheHeadlessScreenShows) {
    testing_x::Xvfb server("640x700x24");
    if (!server.ok()) GTEST_SKIP() << server.error();

    // Diagnostics on: the picture shows the held buttons and the coordinates.
    ResetDriverState();
    DriverState.TransmitKeys = TRUE;
    DriverState.ShowDiagnostics = TRUE;
    SaveSettings();
    const std::string steady = read_whole_file(E2E_SCRIPTS "/steady.pad");

    // The headless screen of the program in this process, the pad held in one state.
    t::Screenshot expected;
    {
        PlayedPad pad;
        ASSERT_NO_FATAL_FAILURE(pad.play(steady));
        use_port(pad.path());
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(t::wait_for(
            [] {
                return status() == kFunctioning &&
                       t::window_text(DriverState.CoordsLine) == u"(40,-20)";
            },
            15'000))
            << Narrow(status()) << " " << Narrow(t::window_text(DriverState.CoordsLine));
        EXPECT_EQ(DriverState.ButtonState, 0x84u) << "Buttons 3 and 8";
        ASSERT_TRUE(t::wait_idle(kWait_ms));
        expected = t::read_screen();
        const char* shots = std::getenv("CORVANE_SCREENSHOTS");
        t::save_screenshot(shots ? std::string(shots) + "/e2e_steady_pad.png"
                                 : scratch_.file("expected.png"));
        ASSERT_NO_FATAL_FAILURE(choose(0, 0)); // File, Exit
        ASSERT_TRUE(wait_ended(kWait_ms));
        ASSERT_TRUE(reader_ended(kWait_ms));
    }

    // The same pad and settings for a corvane process with its window on the X server.
    std::string runtime = scratch_.file("runtime");
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    Process sim(CORVANE_SIM, {E2E_SCRIPTS "/steady.pad"});
    std::optional<std::string> pty = sim.line();
    ASSERT_TRUE(pty) << sim.error_text();
    Process corvane(
        CORVANE,
        {"--com1", *pty, "--keys", "none", "--display", "sdl", "--registry", registry_->path()},
        OnServer(server, runtime));

    Display* x = XOpenDisplay(server.display().c_str());
    ASSERT_NE(x, nullptr);
    Window w = 0;
    EXPECT_TRUE(
        PollFor([&] { return (w = display_test::find_titled(x, "ce_corvane")) != 0; }, 15'000))
        << "no window titled ce_corvane; " << corvane.error_text();
    if (w) {
        bool same = PollFor(
            [&] {
                return display_test::window_pixels_are(
                    x, w, kScale, [&](int px, int py) { return expected.argb(px, py); });
            },
            20'000);
        EXPECT_TRUE(same) << DifferingPixels(x, w, expected)
                          << " pixels differ from the headless screen";
    }
    XCloseDisplay(x);
    corvane.signal(SIGTERM);
    EXPECT_EQ(corvane.wait_exit(kWait_ms), 0) << corvane.error_text();
}

// corvane with --keys xtest (headless) on a private server, the pad on a corvane-sim pty,
// and another X client that has the input focus.
class CorvaneXTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server_.ok()) GTEST_SKIP() << server_.error();
        client_.emplace(server_.display());
        ASSERT_TRUE(client_->ok()) << "no focused window on " << server_.display();
        NoAutoRepeat(*client_);
    }
    // Plays the script and starts the driver on its pty.
    void Start(const std::string& script) {
        sim_.emplace(CORVANE_SIM, std::vector<std::string>{script});
        std::optional<std::string> pty = sim_->line();
        ASSERT_TRUE(pty) << sim_->error_text();
        corvane_.emplace(CORVANE,
                         std::vector<std::string>{"--com1", *pty, "--keys", "xtest", "--display",
                                                  "none", "--registry",
                                                  scratch_.file("registry.reg")},
                         OnServer(server_, runtime_dir_.path()));
    }

    ScopedRuntimeDir runtime_dir_;
    ScratchDir scratch_;
    testing_x::Xvfb server_;
    std::optional<testing_x::FocusedWindow> client_;
    std::optional<Process> sim_, corvane_;
};

TEST_F(CorvaneXTest, TheStickAndAHardwareButtonReachAnotherClient) {
    ASSERT_NO_FATAL_FAILURE(Start(E2E_SCRIPTS "/xtest.pad"));
    testing_x::FocusedWindow& client = *client_;
    Process& corvane = *corvane_;

    // The rounds of xtest.pad: Right down and up, then Button 1's key down and up. A round
    // played before the driver had found the pad may have lost its Right.
    std::optional<testing_x::KeyPressed> k = client.next_key(20'000);
    ASSERT_TRUE(k) << "no key reached the client; " << corvane.error_text();
    if (k->keysym == XF86XK_Launch1) {
        ASSERT_TRUE(k->press);
        k = client.next_key();
        ASSERT_TRUE(k && !k->press && k->keysym == XF86XK_Launch1);
        k = client.next_key();
        ASSERT_TRUE(k);
    }
    struct Want {
        bool press;
        KeySym keysym;
        const char* name;
    };
    const Want round[] = {{true, XK_Right, "Right down"},
                          {false, XK_Right, "Right up"},
                          {true, XF86XK_Launch1, "Button 1 down"},
                          {false, XF86XK_Launch1, "Button 1 up"}};
    for (const Want& want : round) {
        SCOPED_TRACE(want.name);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->press, want.press);
        EXPECT_EQ(k->keysym, want.keysym) << "key code " << k->keycode;
        EXPECT_EQ(k->state & (Mod4Mask | ShiftMask | ControlMask | Mod1Mask), 0u)
            << "a modifier is down";
        if (&want != &round[3]) k = client.next_key();
    }
    EXPECT_FALSE(client.any_key_down()) << "a key was left down";

    corvane.signal(SIGTERM);
    EXPECT_EQ(corvane.wait_exit(kWait_ms), 0) << corvane.error_text();
    EXPECT_FALSE(client.any_key_down());
}

TEST_F(CorvaneXTest, KeysHeldWhenItStopsAreReleased) {
    ASSERT_NO_FATAL_FAILURE(Start(E2E_SCRIPTS "/held.pad"));
    testing_x::FocusedWindow& client = *client_;
    Process& corvane = *corvane_;

    // Right and Button 1's key go down, in the order the driver sends them.
    std::vector<KeySym> down;
    for (int i = 0; i < 2; i++) {
        std::optional<testing_x::KeyPressed> k = client.next_key(i == 0 ? 20'000 : 5000);
        ASSERT_TRUE(k) << "keys so far: " << down.size() << "; " << corvane.error_text();
        EXPECT_TRUE(k->press);
        down.push_back(k->keysym);
    }
    std::sort(down.begin(), down.end());
    std::vector<KeySym> want = {XK_Right, XF86XK_Launch1};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(down, want);
    EXPECT_TRUE(client.any_key_down());

    // Stopped while they are held, the driver lets go of both.
    corvane.signal(SIGTERM);
    EXPECT_EQ(corvane.wait_exit(kWait_ms), 0) << corvane.error_text();
    std::vector<KeySym> up;
    for (int i = 0; i < 2; i++) {
        std::optional<testing_x::KeyPressed> k = client.next_key();
        ASSERT_TRUE(k) << "released so far: " << up.size();
        EXPECT_FALSE(k->press);
        up.push_back(k->keysym);
    }
    std::sort(up.begin(), up.end());
    EXPECT_EQ(up, want);
    EXPECT_FALSE(client.any_key_down()) << "a key was left down";
}

} // namespace
} // namespace e2e
