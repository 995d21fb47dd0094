// The doctor's keys lines in front of a private X server (skipped where there is no Xvfb):
// which sink `auto` takes with uinput closed to it and why, what a Wayland session changes,
// and a named sink that cannot be had.
#include "backends/keys/key_diagnosis.h"

#include "support/fake_uinput.h"
#include "../platform/scoped_env.h"

#include <gtest/gtest.h>

#include "support/xvfb.h" // after gtest: Xlib's macros (None) would break its names

#include <string>
#include <vector>

namespace {

struct KeysCase {
    const char* name;
    const char* keys;    // the --keys value
    const char* wayland; // $WAYLAND_DISPLAY, or null
    std::vector<std::string> lines; // {X}: the X display
};

void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.name;
}

class DoctorKeys : public ::testing::TestWithParam<KeysCase> {};

const std::string kNoUinput =
    "cannot use /dev/uinput: No such file or directory (load the uinput module (sudo modprobe "
    "uinput) and install the udev rule 60-corvane.rules from packaging/ in /etc/udev/rules.d)";

TEST_P(DoctorKeys, NamesTheSinkAndWhy) {
    const KeysCase& c = GetParam();
    testing_x::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << x.error();
    ScopedEnv display("DISPLAY", x.display().c_str());
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    platform::FakeUinputRun uinput;
    uinput.kernel.open_errno = ENOENT;
    std::vector<std::string> lines;
    for (const platform::Diagnosis& d : platform::diagnose_keys(c.keys, platform::FakeUinput::calls()))
        lines.push_back((d.ok ? "ok    " : "FIX   ") + d.line);
    std::vector<std::string> want;
    for (std::string l : c.lines) {
        for (auto at = l.find("{X}"); at != std::string::npos; at = l.find("{X}"))
            l.replace(at, 3, x.display());
        want.push_back(l);
    }
    EXPECT_EQ(lines, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorKeys,
    ::testing::Values(
        KeysCase{"AutoFallsBackToXTest",
                 "auto",
                 nullptr,
                 {"ok    keys: auto takes xtest, sending keys through XTest on {X} (passed over "
                  "uinput: " + kNoUinput + ")",
                  "ok    display: $DISPLAY is {X}, $WAYLAND_DISPLAY is not set"}},
        KeysCase{"XTestUnderWaylandReachesXWaylandOnly",
                 "auto",
                 "wayland-0",
                 {"ok    keys: auto takes xtest, sending keys through XTest on {X} (a Wayland "
                  "session: only X programs, under XWayland, get the keys; native Wayland "
                  "windows do not) (passed over uinput: " + kNoUinput + ")",
                  "ok    display: $DISPLAY is {X}, $WAYLAND_DISPLAY is wayland-0 (a Wayland "
                  "session: XTest reaches only X programs, under XWayland; uinput reaches every "
                  "window)"}},
        KeysCase{"NamedSinkThatCannotBeHad",
                 "uinput",
                 nullptr,
                 {"FIX   keys: uinput: " + kNoUinput,
                  "ok    display: $DISPLAY is {X}, $WAYLAND_DISPLAY is not set"}},
        KeysCase{"UnknownSink",
                 "loud",
                 nullptr,
                 {"FIX   keys: unknown keys backend 'loud' (expected auto, uinput, xtest, print or "
                  "none)"}}));

} // namespace
