// A second corvane brings the running one's window forward on a real desktop: a private Xvfb
// with openbox managing it, both started here with their own DISPLAY. The window comes out
// from behind another X window, and out of the minimised state, and takes the focus.
// Skipped where Xvfb, openbox, xdotool or xmessage is missing.
#include "support/process.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, ...) would clash with it.
#include "support/xvfb.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using testing_support::ScopedRuntimeDir;
using testing_support::ScratchDir;

namespace e2e {

using testing_support::PollFor;
using testing_support::Process;

namespace {

constexpr int kWait_ms = 15'000;

// The program's full path from $PATH, or "" (Process runs a path, not a name).
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A 32-bit list property of a window (windows or atoms), empty when it has none.
std::vector<unsigned long> ListProperty(Display* x, Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 1024, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
}

std::string Title(Display* x, Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_NAME", False), 0, 64, False,
                           XInternAtom(x, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data)
        out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
}

class SecondCopyOnADesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"openbox", "xdotool", "xmessage"})
            if (OnPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        if (!server_.ok()) GTEST_SKIP() << server_.error();
        x_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(x_, nullptr);
        root_ = DefaultRootWindow(x_);
        wm_.emplace(OnPath("openbox"), std::vector<std::string>{"--sm-disable"}, Env());
        ASSERT_TRUE(
            PollFor([&] { return !Root("_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }, kWait_ms))
            << "openbox did not start: " << wm_->error_text();
        // The running copy, its window on the desktop, managed and active.
        first_.emplace(CORVANE, Args(), Env());
        ASSERT_TRUE(PollFor([&] { return (corvane_ = Client("ce_corvane")) != 0; }, kWait_ms))
            << "no window titled ce_corvane; " << first_->error_text();
        ASSERT_TRUE(PollFor([&] { return Active() == corvane_; }, kWait_ms));
    }
    void TearDown() override {
        if (first_) {
            first_->signal(SIGTERM);
            EXPECT_EQ(first_->wait_exit(kWait_ms), 0) << first_->error_text();
        }
        if (x_) XCloseDisplay(x_);
    }

    std::vector<std::string> Env() {
        return {"DISPLAY=" + server_.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                "XDG_RUNTIME_DIR=" + runtime_dir_.path(), "HOME=" + scratch_.path()};
    }
    std::vector<std::string> Args() {
        return {"--com1",    "sim", "--keys",     "none",
                "--display", "sdl", "--registry", scratch_.file("registry.reg"),
                "--quiet"};
    }
    std::vector<unsigned long> Root(const char* name, Atom type) {
        return ListProperty(x_, root_, name, type);
    }
    Window Active() {
        auto active = Root("_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.empty() ? 0 : active[0];
    }
    // The managed window titled `title`, or 0.
    Window Client(const std::string& title) {
        for (unsigned long w : Root("_NET_CLIENT_LIST", XA_WINDOW))
            if (Title(x_, w) == title) return w;
        return 0;
    }
    // Whether `above` is stacked over `below` (both managed).
    bool StackedOver(Window above, Window below) {
        auto stack = Root("_NET_CLIENT_LIST_STACKING", XA_WINDOW); // bottom to top
        auto a = std::find(stack.begin(), stack.end(), above);
        auto b = std::find(stack.begin(), stack.end(), below);
        return a != stack.end() && b != stack.end() && a > b;
    }
    bool Minimised(Window w) {
        Atom hidden = XInternAtom(x_, "_NET_WM_STATE_HIDDEN", False);
        auto state = ListProperty(x_, w, "_NET_WM_STATE", XA_ATOM);
        return std::find(state.begin(), state.end(), hidden) != state.end();
    }
    // Runs a second copy to its end: its status 0 and its line on standard error.
    void SecondCopy() {
        Process second(CORVANE, Args(), Env());
        std::optional<int> status = second.wait_exit(kWait_ms);
        ASSERT_TRUE(status) << "the second copy is still running";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(second.error_text(), "corvane: already running (process " +
                                           std::to_string(first_->pid()) +
                                           ", port sim); its window was brought to the front\n");
    }

    ScopedRuntimeDir runtime_dir_;
    ScratchDir scratch_;
    testing_x::Xvfb server_{"640x700x24"};
    Display* x_ = nullptr;
    Window root_ = 0;
    std::optional<Process> wm_, first_;
    Window corvane_ = 0;
};

TEST_F(SecondCopyOnADesktop, TheWindowComesOutFromBehindAnother) {
    Process cover(OnPath("xmessage"), {"-geometry", "600x660+0+0", "covering the driver"}, Env());
    Window other = 0;
    ASSERT_TRUE(PollFor(
        [&] {
            other = Active();
            return other != 0 && other != corvane_ && StackedOver(other, corvane_);
        },
        kWait_ms))
        << "the other window did not come over the driver's";

    ASSERT_NO_FATAL_FAILURE(SecondCopy());
    EXPECT_TRUE(
        PollFor([&] { return Active() == corvane_ && StackedOver(corvane_, other); }, kWait_ms))
        << "active 0x" << std::hex << Active() << ", driver 0x" << corvane_;
}

TEST_F(SecondCopyOnADesktop, TheWindowComesOutOfTheMinimisedState) {
    Process minimise(OnPath("xdotool"), {"windowminimize", std::to_string(corvane_)}, Env());
    ASSERT_EQ(minimise.wait_exit(kWait_ms), 0) << minimise.error_text();
    ASSERT_TRUE(PollFor([&] { return Minimised(corvane_); }, kWait_ms))
        << "openbox did not minimise the window";

    ASSERT_NO_FATAL_FAILURE(SecondCopy());
    EXPECT_TRUE(PollFor([&] { return !Minimised(corvane_) && Active() == corvane_; }, kWait_ms))
        << "still minimised: " << Minimised(corvane_) << "; active 0x" << std::hex << Active();
}

} // namespace
} // namespace e2e
