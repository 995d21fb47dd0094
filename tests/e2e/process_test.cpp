// The corvane command as a process, headless, its port a pty: the key events it prints follow
// a scripted pad run by corvane-sim, in order; SIGTERM and SIGINT end it cleanly and promptly,
// also in the middle of a probe, and leave the port free; bad options are refused in one line.
#include "support/process.h"
#include "pty_lines.h"

#include "start/families.h"
#include "start/options.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using testing_support::ScopedRuntimeDir;
using testing_support::ScratchDir;

namespace e2e {

using testing_support::Clock;
using testing_support::ms_left;
using testing_support::ms_since;
using testing_support::PollFor;
using testing_support::Process;

namespace {

using Lines = std::vector<std::string>;

// The steps of scripts/run.pad: what each control gives, in the order the script moves them.
const std::vector<Lines> kRunSteps = {
    {"key-down 0x27", "key-up 0x27"},                  // right
    {"key-down 0x26", "key-up 0x26"},                  // up
    {"key-down 0x25", "key-up 0x25"},                  // left
    {"key-down 0x28", "key-up 0x28"},                  // down
    {"key-down 0x27", "key-up 0x27"},                  // X 32 (nothing), 33, 32
    {"key-down 0x5b", "key-down 0x86", "key-up 0x86"}, // Button 1: the hardware-key pair
    {"key-down 0x5b", "key-down 0xc9", "key-up 0xc9"}, // Button 10
};

// How many complete runs `lines` holds when it follows the scripted run: it starts at some
// step (the steps before were played before the driver had found the pad), then goes on
// through the run and its repetitions, line for line, and may stop anywhere. -1 when it does
// not follow the run.
int CompleteRuns(const Lines& lines) {
    Lines run;
    std::vector<size_t> step_starts;
    for (const Lines& step : kRunSteps) {
        step_starts.push_back(run.size());
        run.insert(run.end(), step.begin(), step.end());
    }
    int best = -1;
    for (size_t k : step_starts) {
        bool follows = true;
        for (size_t j = 0; j < lines.size() && follows; j++)
            follows = lines[j] == run[(k + j) % run.size()];
        if (!follows) continue;
        size_t lead = k == 0 ? 0 : run.size() - k;
        int whole = lines.size() < lead ? 0 : static_cast<int>((lines.size() - lead) / run.size());
        best = std::max(best, whole);
    }
    return best;
}

// The shared libraries the process has mapped, by file name.
std::vector<std::string> MappedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(maps, line)) {
        auto slash = line.rfind('/');
        if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
        std::string name = line.substr(slash + 1);
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

std::string Joined(const Lines& lines) {
    std::ostringstream out;
    for (const std::string& l : lines)
        out << l << "\n";
    return out.str();
}

struct StopCase {
    int signal;
    const char* name;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class CorvaneProcess : public ::testing::TestWithParam<StopCase> {
  protected:
    // Quiet: the link's log lines stay out of standard error, so that it holds errors only.
    std::vector<std::string> Args(const std::string& com1) {
        return {"--com1",    com1,   "--keys",     "print", "--display",
                "none",      "--registry", scratch_.file("registry.reg"), "--quiet"};
    }
    // Sends the signal and waits for the end; the status, and how long it took.
    int Stop(Process& corvane, int sig, double& ms) {
        auto sent = Clock::now();
        corvane.signal(sig);
        std::optional<int> status = corvane.wait_exit(10'000);
        ms = ms_since(sent);
        std::printf("[ measured ] corvane ended %.0f ms after %s\n", ms, GetParam().name);
        return status ? *status : -1;
    }

    ScopedRuntimeDir runtime_dir_;
    ScratchDir scratch_;
};

TEST_P(CorvaneProcess, PrintsTheScriptedRunInOrderThenStopsCleanly) {
    Process sim(CORVANE_SIM, {E2E_SCRIPTS "/run.pad"});
    std::optional<std::string> pty = sim.line();
    ASSERT_TRUE(pty) << sim.error_text();
    Process corvane(CORVANE, Args(*pty));

    // One whole run, line by line, as the pad plays it.
    Lines printed;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (CompleteRuns(printed) < 1) {
        std::optional<std::string> l = corvane.line(ms_left(deadline));
        ASSERT_TRUE(l) << "printed so far:\n" << Joined(printed) << corvane.error_text();
        printed.push_back(*l);
        ASSERT_GE(CompleteRuns(printed), 0) << "not the scripted run:\n" << Joined(printed);
    }
    // Headless, the window system draws all the same, with no SDL (nor what SDL brings along).
    Lines libraries = MappedLibraries(corvane.pid());
    EXPECT_FALSE(libraries.empty());
    for (const std::string& l : libraries)
        EXPECT_EQ(l.find("libSDL2"), std::string::npos) << l;

    double ms = 0;
    EXPECT_EQ(Stop(corvane, GetParam().signal, ms), 0);
    EXPECT_LT(ms, 3000) << "the driver gives its reader 500 ms, then ends";
    // What it printed until then still follows the run.
    Lines rest = corvane.rest_lines();
    printed.insert(printed.end(), rest.begin(), rest.end());
    EXPECT_GE(CompleteRuns(printed), 1) << Joined(printed);
    EXPECT_EQ(corvane.error_text_besides_scheduling(), "");
    EXPECT_TRUE(OpensExclusively(*pty)) << "the port is still held";
}

TEST_P(CorvaneProcess, StopsPromptlyInTheMiddleOfAProbe) {
    SilentLine line; // a pad that never answers
    Process corvane(CORVANE, Args(line.slave()));
    ASSERT_TRUE(line.wait_for_hello(10'000)) << corvane.error_text();
    // Now the probe waits about a second for the answer.
    double ms = 0;
    EXPECT_EQ(Stop(corvane, GetParam().signal, ms), 0);
    EXPECT_LT(ms, 3000) << "the driver gives its reader 500 ms, then ends";
    EXPECT_EQ(corvane.rest_lines(), Lines{});
    EXPECT_TRUE(OpensExclusively(line.slave())) << "the port is still held";
}

INSTANTIATE_TEST_SUITE_P(Signals, CorvaneProcess,
                         ::testing::Values(StopCase{SIGTERM, "SIGTERM"},
                                           StopCase{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A headless driver that prints its keys maps none of the libraries of the other backends:
// no SDL (the window), no X11 and XTest (the xtest keys), no libevdev, and fontconfig only
// for its one lookup of the font. Also when a display is named: nothing asked for it.
struct LeanCase {
    const char* name;
    std::vector<std::string> env;
};

void PrintTo(const LeanCase& c, std::ostream* os) {
    *os << c.name;
}

class CorvaneHeadless : public ::testing::TestWithParam<LeanCase> {};

TEST_P(CorvaneHeadless, MapsNoLibraryOfABackendNotChosen) {
    ScopedRuntimeDir runtime_dir;
    ScratchDir scratch;
    Process sim(CORVANE_SIM, {E2E_SCRIPTS "/run.pad"});
    std::optional<std::string> pty = sim.line();
    ASSERT_TRUE(pty) << sim.error_text();
    Process corvane(CORVANE,
                    {"--com1", *pty, "--keys", "print", "--display", "none", "--registry",
                     scratch.file("registry.reg"), "--quiet"},
                    GetParam().env);
    // Running: it has found the pad and drawn its window (text included) by its first key.
    std::optional<std::string> key = corvane.line(30'000);
    ASSERT_TRUE(key) << corvane.error_text();
    EXPECT_EQ(key->rfind("key-down ", 0), 0u) << *key;
    Lines libraries = MappedLibraries(corvane.pid());
    EXPECT_NE(std::find_if(libraries.begin(), libraries.end(),
                           [](const std::string& l) { return l.rfind("libfreetype", 0) == 0; }),
              libraries.end())
        << "text is drawn with FreeType:\n"
        << Joined(libraries);
    for (const char* unwanted : {"libSDL2", "libX11", "libXtst", "libxcb", "libevdev",
                                 "libfontconfig", "libexpat"}) {
        for (const std::string& l : libraries)
            EXPECT_NE(l.rfind(unwanted, 0), 0u) << l;
    }
    corvane.signal(SIGTERM);
    EXPECT_EQ(corvane.wait_exit(10'000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorvaneHeadless,
    ::testing::Values(LeanCase{"NoDisplay", {"DISPLAY", "WAYLAND_DISPLAY"}},
                      LeanCase{"DisplayNamedButNotUsed", {"DISPLAY=:97", "WAYLAND_DISPLAY"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Headless, the log on standard error is the only place where the link shows: one line for
// each change of the status line, in its own words, after one line that names the port, the
// key sink and the display; none of them with --quiet. PORT stands for the pad's pty.
struct LogCase {
    const char* name;
    std::vector<std::string> extra_args;
    const char* log;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class CorvaneLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(CorvaneLog, OneLineForEachChangeOfTheLink) {
    ScopedRuntimeDir runtime_dir;
    ScratchDir scratch;
    PlayedPad pad;
    // Found at about 1.2 s (first tick at 2 s); at 3 s a burst of noise takes the link down
    // and the pad stays mute for 5 s, across at least two ticks; then it answers again, and
    // once a re-probe has surely found it, the stick moves.
    pad.play("wait 3000\nnoise 24\nsilence 5000\nwait 5000\nstick 40 0\nwait 600000\n");
    std::vector<std::string> args = {"--com1",    pad.path(), "--keys",     "print",
                                     "--display", "none",     "--registry", scratch.file("r.reg")};
    args.insert(args.end(), GetParam().extra_args.begin(), GetParam().extra_args.end());
    Process corvane(CORVANE, args);
    std::string log = GetParam().log;
    if (std::size_t at = log.find("PORT"); at != std::string::npos) log.replace(at, 4, pad.path());
    // The stick pushed after the mute stretch gets through once the link is back.
    std::optional<std::string> key = corvane.line(30'000);
    ASSERT_EQ(key, std::optional<std::string>("key-down 0x27")) << corvane.error_text();
    // The tick after the re-probe logs the link's return (within one period of 2 s).
    if (!log.empty()) {
        EXPECT_TRUE(
            PollFor([&] { return corvane.error_text_besides_scheduling() == log; }, 5'000))
            << corvane.error_text();
    }
    corvane.signal(SIGTERM);
    EXPECT_EQ(corvane.wait_exit(10'000), 0);
    EXPECT_EQ(corvane.error_text_besides_scheduling(), log);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorvaneLog,
    ::testing::Values(LogCase{"Logged", {},
                              "corvane: port PORT, keys print (key events on standard output), "
                              "display none (headless)\n"
                              "corvane: Corvane functioning\n"
                                            "corvane: Port ready, Corvane not found\n"
                                            "corvane: Corvane functioning\n"},
                      LogCase{"Quiet", {"--quiet"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A second copy hands over to the one that runs and ends, leaving its port alone. It says
// which copy runs (its process and port; this one shows no window) and which of the options
// it was given that copy does not take.
struct SecondCopyCase {
    const char* name;
    std::vector<std::string> extra_args; // after the first copy's own (the last value counts)
    std::string note;                    // the second line, with FIRST_REGISTRY and PORT filled
    std::string bad_file;                // written to SCRATCH/bad.reg first; left as it is
};

void PrintTo(const SecondCopyCase& c, std::ostream* os) {
    *os << c.name;
}

class CorvaneSecondCopy : public ::testing::TestWithParam<SecondCopyCase> {};

std::string Filled(std::string text, const std::string& name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
        text.replace(at, name.size(), value);
    return text;
}

TEST_P(CorvaneSecondCopy, EndsAtOnceAndLeavesThePortToTheFirst) {
    ScopedRuntimeDir runtime_dir; // both copies see each other's windows here
    ScratchDir scratch;
    SilentLine line;
    std::vector<std::string> args = {
        "--com1",    line.slave(), "--keys",     "print",
        "--display", "none",       "--registry", scratch.file("registry.reg")};
    Process first(CORVANE, args);
    ASSERT_TRUE(line.wait_for_hello(10'000)) << first.error_text(); // up and probing

    std::vector<std::string> second_args = args;
    for (const std::string& a : GetParam().extra_args)
        second_args.push_back(Filled(a, "SCRATCH", scratch.path()));
    const std::string bad = scratch.file("bad.reg");
    if (!GetParam().bad_file.empty()) testing_support::write_whole_file(bad, GetParam().bad_file);
    Process second(CORVANE, second_args);
    std::optional<int> status = second.wait_exit(10'000);
    ASSERT_TRUE(status) << "the second copy is still running";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(second.rest_lines(), Lines{});
    std::string said = "corvane: already running (process " + std::to_string(first.pid()) +
                       ", port " + line.slave() + "); it runs without a window\n";
    if (!GetParam().note.empty()) {
        std::string note = Filled(GetParam().note, "FIRST_REGISTRY", scratch.file("registry.reg"));
        note = Filled(note, "SCRATCH", scratch.path());
        said += Filled(note, "PORT", line.slave()) + "\n";
    }
    EXPECT_EQ(second.error_text(), said) << "nothing else: it never tried the port";
    if (!GetParam().bad_file.empty()) {
        EXPECT_EQ(testing_support::read_whole_file(bad), GetParam().bad_file)
            << "the settings file it was given";
        EXPECT_FALSE(std::filesystem::exists(bad + ".bad"));
    }
    EXPECT_TRUE(first.running());
    EXPECT_FALSE(OpensExclusively(line.slave())) << "the first copy still holds the port";
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(10'000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorvaneSecondCopy,
    ::testing::Values(
        SecondCopyCase{"SameOptions", {"--quiet"}, "", ""},
        SecondCopyCase{"AnotherRegistry",
                       {"--registry", "/nonexistent/other.reg"},
                       "corvane: not used, as the running copy keeps its own: --registry "
                       "/nonexistent/other.reg (it uses FIRST_REGISTRY); end it first to start "
                       "with these",
                       ""},
        SecondCopyCase{"ABadRegistryFileIsLeftAlone",
                       {"--registry", "SCRATCH/bad.reg"},
                       "corvane: not used, as the running copy keeps its own: --registry "
                       "SCRATCH/bad.reg (it uses FIRST_REGISTRY); end it first to start with "
                       "these",
                       "not a registry file\n"},
        SecondCopyCase{"AnotherPortAndKeys",
                       {"--com1", "/dev/nonexistent", "--keys", "none"},
                       "corvane: not used, as the running copy keeps its own: --com1 "
                       "/dev/nonexistent (it uses PORT), --keys none (it uses print); end it "
                       "first to start with these",
                       ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --help: the options, then every backend family's rows, as the rows give them.
TEST(CorvaneHelp, ListsEveryFamilysRowsAfterTheOptions) {
    Process corvane(CORVANE, {"--help"});
    std::optional<int> status = corvane.wait_exit(10'000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(Joined(corvane.rest_lines()), platform::start_usage() + platform::backends_usage());
    EXPECT_EQ(corvane.error_text(), "");
}

// A bad option: one line on standard error, status 2, and nothing started.
struct BadOption {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const BadOption& c, std::ostream* os) {
    *os << c.name;
}

class CorvaneBadOption : public ::testing::TestWithParam<BadOption> {};

TEST_P(CorvaneBadOption, IsRefusedInOneLineWithStatus2) {
    ScopedRuntimeDir runtime_dir;
    Process corvane(CORVANE, GetParam().args);
    std::optional<int> status = corvane.wait_exit(10'000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 2);
    std::string error = corvane.error_text();
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
    EXPECT_EQ(error.rfind("corvane: ", 0), 0u) << error;
    EXPECT_EQ(corvane.rest_lines(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorvaneBadOption,
    ::testing::Values(BadOption{"Unknown", {"--frobnicate"}}, BadOption{"MissingValue", {"--com1"}},
                      BadOption{"EmptyValue", {"--keys="}},
                      BadOption{"BadKeys", {"--keys", "loud", "--display", "none"}},
                      BadOption{"BadDisplay", {"--display=tv"}},
                      BadOption{"BadGamepad", {"--gamepad", "wheel", "--display", "none"}},
                      BadOption{"BadKeysWithSettings", {"--keys", "loud", "--settings"}},
                      BadOption{"ArgumentToARowWithout", {"--keys", "print:loud"}},
                      BadOption{"RelativeDevice", {"--com1", "ttyUSB0"}},
                      BadOption{"SimWithoutScript", {"--com1", "sim:"}},
                      BadOption{"SimScriptMissing", {"--com1", "sim:/nonexistent/x.pad"}},
                      BadOption{"ScaleOutOfRange", {"--scale", "9"}},
                      BadOption{"NotAnOption", {"COM1:"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --gamepad uinput where /dev/uinput is missing: the one line that says what to do, status 1
// (a setup to mend, as for the key sink), and nothing started.
TEST(CorvaneGamepad, UinputWithoutTheDeviceSaysWhatToDo) {
    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "/dev/uinput exists here";
    ScopedRuntimeDir runtime_dir;
    Process corvane(
        CORVANE, {"--gamepad", "uinput", "--com1", "sim", "--keys", "print", "--display", "none"});
    std::optional<int> status = corvane.wait_exit(10'000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(corvane.error_text(),
              "corvane: gamepad: cannot use /dev/uinput: No such file or directory (load the "
              "uinput module (sudo modprobe uinput) and install the udev rule 60-corvane.rules "
              "from packaging/ in /etc/udev/rules.d)\n");
    EXPECT_EQ(corvane.rest_lines(), Lines{});
}

} // namespace
} // namespace e2e
