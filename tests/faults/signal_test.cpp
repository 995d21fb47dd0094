// The corvane process ended while keys are held: by one SIGTERM, SIGINT or SIGHUP (the
// terminal closed), which ends it through the program's own shutdown (status 0: the reader is
// told to stop, the port is purged and closed); by a second stop signal during that shutdown,
// which ends it at once (128 + signal); by SIGQUIT, SIGUSR1, SIGUSR2 or SIGALRM, first or not,
// which end it as their default does (128 + signal) once the keys are let go; or by closing
// its window, which the program takes as
// File, Exit does (WM_CLOSE to the main window; status 0). Every way, each held key is let go
// through the sink in use before the process ends: print ends on one key-up line per held key
// (none for the hardware button's VK_LWIN prefix), and XTest leaves no key down on the server.
//
// The port is "COM1:" on a pty played by the pad model in this process, so the test can look at
// the line afterwards: a port closed by the program has TIOCEXCL cleared again, and a port
// merely left to the process's end keeps it (for a pty that outlives the driver, as corvane-sim
// does, the next unprivileged driver could not open it).
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "held_pad.h"
#include "pad_on_pty.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#ifdef FAULTS_WITH_X11
#include "../platform/display/x_window.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#endif

#include <algorithm>
#include <map>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

using testing_support::ScopedRuntimeDir;

namespace {

using testing_support::Clock;
using testing_support::PadOnPty;
using testing_support::Process;

using testing_support::kHeld;
using testing_support::kHeldPrinted;
// What the print sink shows after them, in any order: the release of each held key, once.
const std::vector<std::string> kReleasedPrinted = {"key-up 0x27", "key-up 0xc1"};

// Whether the line is still in exclusive mode (TIOCGEXCL), seen through a descriptor of our own
// (root may open an exclusive tty; others get EBUSY).
int Exclusive(const std::string& slave) {
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int excl = -1;
    if (ioctl(fd, TIOCGEXCL, &excl) != 0) excl = -1;
    ::close(fd);
    return excl;
}

#ifdef FAULTS_WITH_X11
// The X side of the XTest rows: a private server, and a client with the input focus that sees
// the keys.
class XSide {
  public:
    // Starts the server; an empty string, or why the row is skipped.
    std::string Start(std::vector<std::string>& env) {
        server_ = std::make_unique<testing_x::Xvfb>();
        if (!server_->ok()) return server_->error();
        client_ = std::make_unique<testing_x::FocusedWindow>(server_->display());
        EXPECT_TRUE(client_->ok()) << "no focused window on " << server_->display();
        // The driver's own SDL window (the rows that close it) would take the focus.
        EXPECT_TRUE(client_->grab_keyboard()) << "no keyboard grab on " << server_->display();
        env.push_back("DISPLAY=" + server_->display());
        env.push_back("WAYLAND_DISPLAY"); // nothing that would send SDL elsewhere
        env.push_back("SDL_VIDEODRIVER");
        return "";
    }
    // Waits for the driver's window and asks it to close, as a window manager's close button
    // does.
    void CloseWindow(Process& corvane) {
        Display* x = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(x, nullptr);
        Window w = 0;
        EXPECT_TRUE(testing_support::PollFor(
            [&] { return (w = display_test::find_titled(x, "ce_corvane")) != 0; }, 15'000))
            << "no window titled ce_corvane; " << corvane.error_text();
        if (w) display_test::ask_to_close(x, w);
        XCloseDisplay(x);
    }
    void ExpectHeldKeysDown(Process& corvane) {
        std::vector<KeySym> down;
        for (int i = 0; i < 2; i++) {
            std::optional<testing_x::KeyPressed> k = client_->next_key(i == 0 ? 20'000 : 5000);
            ASSERT_TRUE(k) << "keys so far: " << down.size() << "; " << corvane.error_text();
            EXPECT_TRUE(k->press);
            down.push_back(k->keysym);
        }
        std::sort(down.begin(), down.end());
        EXPECT_EQ(down, (std::vector<KeySym>{XK_Right, XF86XK_Launch2}));
    }
    void ExpectHeldKeysReleased() {
        // The server repeats a key held long enough (release and press again), so what counts
        // is the last event of each key, once the events have stopped, and the server's state.
        std::map<KeySym, bool> last_press;
        auto until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < until) {
            std::optional<testing_x::KeyPressed> k = client_->next_key(1000);
            if (!k) break;
            last_press[k->keysym] = k->press;
        }
        EXPECT_EQ(last_press, (std::map<KeySym, bool>{{XK_Right, false}, {XF86XK_Launch2, false}}))
            << "each key's last event is its release";
        EXPECT_FALSE(client_->any_key_down()) << "a key was left down";
    }

  private:
    std::unique_ptr<testing_x::Xvfb> server_;
    std::unique_ptr<testing_x::FocusedWindow> client_;
};
#else
class XSide {
  public:
    std::string Start(std::vector<std::string>&) { return "built without Xlib"; }
    void CloseWindow(Process&) {}
    void ExpectHeldKeysDown(Process&) {}
    void ExpectHeldKeysReleased() {}
};
#endif

struct StopCase {
    const char* name;
    // The stop signals sent, back to back (second 0: one only). The second is of another
    // kind: two of the same kind sent together may arrive as one. No signal at all (first 0):
    // the driver's window is closed instead (its SDL window on the X server).
    int first, second;
    const char* keys; // print | xtest
    int status = 0;   // the exit status; -1: 128 + whichever of the two is taken second
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

const StopCase kStops[] = {
    {"SigtermPrint", SIGTERM, 0, "print"},
    {"SigintPrint", SIGINT, 0, "print"},
    {"SighupPrint", SIGHUP, 0, "print"},
    {"SigintThenSigtermPrint", SIGINT, SIGTERM, "print", -1},
    {"SighupThenSigintPrint", SIGHUP, SIGINT, "print", -1},
    {"SigquitPrint", SIGQUIT, 0, "print", 128 + SIGQUIT},
    {"Sigusr1Print", SIGUSR1, 0, "print", 128 + SIGUSR1},
    {"Sigusr2Print", SIGUSR2, 0, "print", 128 + SIGUSR2},
    {"SigalrmPrint", SIGALRM, 0, "print", 128 + SIGALRM},
    {"SigtermThenSigquitPrint", SIGTERM, SIGQUIT, "print", -1},
    {"CloseWindowPrint", 0, 0, "print"},
    {"SigtermXTest", SIGTERM, 0, "xtest"},
    {"SigintXTest", SIGINT, 0, "xtest"},
    {"SighupXTest", SIGHUP, 0, "xtest"},
    {"SigtermThenSigintXTest", SIGTERM, SIGINT, "xtest", -1},
    {"SigquitXTest", SIGQUIT, 0, "xtest", 128 + SIGQUIT},
    {"Sigusr1XTest", SIGUSR1, 0, "xtest", 128 + SIGUSR1},
    {"CloseWindowXTest", 0, 0, "xtest"},
};

class Stop : public ::testing::TestWithParam<StopCase> {
  protected:
    std::string Registry() { return runtime.path() + "/registry.reg"; }
    ScopedRuntimeDir runtime;
};

TEST_P(Stop, EndsCleanlyWithTheKeysLetGo) {
    const StopCase& c = GetParam();
    const bool xtest = std::string(c.keys) == "xtest";
    const bool close_window = c.first == 0;
    XSide x;
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    if (xtest || close_window) {
        std::string skip = x.Start(env);
        if (!skip.empty()) GTEST_SKIP() << skip;
        if (HasFailure()) return;
    }

    PadOnPty pad;
    pad.Start(kHeld);
    Process corvane(CORVANE,
                    {"--com1", pad.SlavePath(), "--keys", c.keys, "--display",
                     close_window ? "sdl" : "none", "--registry", Registry(), "--quiet"},
                    env, testing_support::NoCoreFile);

    // The keys go down.
    if (xtest) {
        x.ExpectHeldKeysDown(corvane);
        if (HasFatalFailure()) return;
    } else {
        for (const std::string& want : kHeldPrinted) {
            std::optional<std::string> l = corvane.line(20'000);
            ASSERT_TRUE(l) << corvane.error_text();
            EXPECT_EQ(*l, want);
        }
    }
    EXPECT_EQ(Exclusive(pad.SlavePath()), 1) << "the driver holds the port exclusively";

    auto sent = Clock::now();
    if (close_window) {
        ASSERT_NO_FATAL_FAILURE(x.CloseWindow(corvane));
    } else {
        corvane.signal(c.first);
        if (c.second) corvane.signal(c.second);
    }
    std::optional<int> status = corvane.wait_exit(10'000);
    ASSERT_TRUE(status) << "still running 10 s after it was told to stop";
    std::printf("[ measured ] ended %.0f ms after it was told to stop\n",
                testing_support::ms_since(sent));
    if (c.status >= 0) {
        EXPECT_EQ(*status, c.status);
    } else {
        // Whichever of the two is taken second ends it at once, unless the shutdown the first
        // asked for (no longer than the wait for the reader) was done before that.
        EXPECT_TRUE(*status == 0 || *status == 128 + c.first || *status == 128 + c.second)
            << *status;
    }

    if (xtest) {
        x.ExpectHeldKeysReleased();
    } else {
        std::vector<std::string> rest = corvane.rest_lines();
        std::sort(rest.begin(), rest.end());
        EXPECT_EQ(rest, kReleasedPrinted) << "one key-up for each held key, none for 0x5b";
    }
    // Also when a second signal cut the shutdown short: the start-up code closes what is
    // still open, so the line is left openable for the next program.
    EXPECT_EQ(Exclusive(pad.SlavePath()), 0) << "the port was not closed";
    EXPECT_EQ(corvane.error_text_besides_scheduling(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, Stop, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
