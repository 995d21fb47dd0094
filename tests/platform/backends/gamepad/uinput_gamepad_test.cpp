// The gamepad family: the uinput joystick over a stand-in for the kernel's uinput
// (support/fake_uinput.h), which records what the kernel would have been told; ReportGamepad
// and its end; the rows and how they are chosen. /dev/uinput itself is missing on the build
// machines: the real device is tried on the rig under tests/vm.
#include "backends/gamepad/uinput_gamepad.h"
#include "input/gamepad_backend.h"
#include "kernel/clock.h"
#include "start/families.h"
#include "support/fake_uinput.h"
#include "support/record_gamepad.h"

#include <corvane_gamepad.h>

#include <gtest/gtest.h>

#include <linux/input.h>
#include <linux/uinput.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace platform {
namespace {

const char* button_name(unsigned code) {
    switch (code) {
    case BTN_SOUTH:
        return "SOUTH";
    case BTN_EAST:
        return "EAST";
    case BTN_NORTH:
        return "NORTH";
    case BTN_WEST:
        return "WEST";
    case BTN_TL:
        return "TL";
    case BTN_TR:
        return "TR";
    case BTN_SELECT:
        return "SELECT";
    case BTN_START:
        return "START";
    case BTN_TL2:
        return "TL2";
    case BTN_TR2:
        return "TR2";
    default:
        return "?";
    }
}

// What the kernel got, one word per event: "X40", "Y-40", "+SOUTH", "-TR2", "SYN"; "|"
// between writes. Each write must end with its SYN_REPORT, and have nothing after it.
std::string written(const FakeUinput& kernel, std::size_t from_event = 0) {
    std::ostringstream out;
    for (std::size_t i = from_event; i < kernel.events.size(); i++) {
        const input_event& e = kernel.events[i];
        if (e.type == EV_ABS)
            out << (e.code == ABS_X ? "X" : e.code == ABS_Y ? "Y" : "ABS?") << e.value << " ";
        else if (e.type == EV_KEY)
            out << (e.value ? "+" : "-") << button_name(e.code) << " ";
        else if (e.type == EV_SYN && e.code == SYN_REPORT && e.value == 0)
            out << "SYN | ";
        else
            out << "? ";
    }
    std::string s = out.str();
    if (s.size() >= 3) s.resize(s.size() - 3); // the last " | "
    return s;
}

class UinputGamepadTest : public testing::Test, public FakeUinputRun {
  protected:
    std::unique_ptr<GamepadBackend> make() {
        std::unique_ptr<GamepadBackend> gamepad = made_by(make_uinput_gamepad);
        EXPECT_EQ(error, "");
        return gamepad;
    }
};

TEST_F(UinputGamepadTest, CreatesOneJoystickLaidOutAsTheKernelAsks) {
    clock_us start = clock.now_us();
    std::unique_ptr<GamepadBackend> gamepad = make();
    ASSERT_NE(gamepad, nullptr);
    // A serial pad, with no maker's ids.
    EXPECT_EQ(kernel.made(), "/dev/uinput write-only close-on-exec, created: 'Corvane game pad' "
                             "bus 0x13 vendor 0x0000 product 0x0001 version 1, 0 "
                             "force-feedback effects");
    EXPECT_EQ(kernel.ev_bits, (std::set<unsigned>{EV_SYN, EV_KEY, EV_ABS}));
    // The ten buttons, Button 1 first, and no keyboard key: a device with keys and a stick
    // is taken for a keyboard.
    EXPECT_EQ(kernel.key_bits_in_order,
              (std::vector<unsigned>{BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR,
                                     BTN_SELECT, BTN_START, BTN_TL2, BTN_TR2}));
    EXPECT_EQ(kernel.key_bits.size(), 10u);
    EXPECT_EQ(kernel.abs_bits, (std::set<unsigned>{ABS_X, ABS_Y}));
    struct Axis {
        int minimum, maximum, fuzz, flat, resolution;
        bool operator==(const Axis&) const = default;
    };
    auto axis = [&](unsigned code) {
        const input_absinfo& a = kernel.axes[code];
        return Axis{a.minimum, a.maximum, a.fuzz, a.flat, a.resolution};
    };
    EXPECT_EQ(axis(ABS_X), (Axis{-64, 63, 0, 4, 0}));
    EXPECT_EQ(axis(ABS_Y), (Axis{-63, 64, 0, 4, 0})); // the pad's Y negated
    EXPECT_EQ(kernel.axes[ABS_X].value, 0);
    EXPECT_EQ(kernel.axes[ABS_Y].value, 0);
    // The desktop has had its time to open the device before the first report.
    EXPECT_GE(clock.now_us() - start, 200'000);
    EXPECT_TRUE(kernel.events.empty());
    EXPECT_EQ(gamepad->describe(), "uinput (the joystick \"Corvane game pad\")");

    gamepad.reset();
    EXPECT_TRUE(kernel.destroyed);
    EXPECT_FALSE(kernel.is_open);
    EXPECT_TRUE(kernel.refused.empty()) << testing::PrintToString(kernel.refused);
}

struct ReportCase {
    const char* name;
    std::vector<GamepadReport> in; // x, y (pad's, positive up), buttons
    const char* out;               // as written(): one write per report that changed anything
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

const ReportCase kReports[] = {
    {"StickRight", {{40, 0, 0}}, "X40 SYN"},
    {"StickUpIsNegativeY", {{0, 40, 0}}, "Y-40 SYN"},
    {"TheCornersOfTheRange", {{-64, -64, 0}, {63, 63, 0}}, "X-64 Y64 SYN | X63 Y-63 SYN"},
    {"ButtonsInOrderButtonOneFirst", {{0, 0, 0x201}}, "+SOUTH +TR2 SYN"},
    {"EveryButton",
     {{0, 0, 0x3FF}},
     "+SOUTH +EAST +NORTH +WEST +TL +TR +SELECT +START +TL2 +TR2 SYN"},
    {"AxesBeforeButtons", {{-10, 20, 0x004}}, "X-10 Y-20 +NORTH SYN"},
    {"NothingWhenNothingChanged",
     {{40, 0, 1}, {40, 0, 1}, {40, 10, 0}},
     "X40 +SOUTH SYN | Y-10 -SOUTH SYN"},
    {"OnlyWhatChanged",
     {{40, 5, 0x003}, {40, 6, 0x006}},
     "X40 Y-5 +SOUTH +EAST SYN | Y-6 -SOUTH +NORTH SYN"},
    {"TheCentredReport",
     {{40, -20, 0x005}, {0, 0, 0}},
     "X40 Y20 +SOUTH +NORTH SYN | X0 Y0 -SOUTH -NORTH SYN"},
    // The device starts centred: a centred report then is no news, nor is a second one.
    {"CentredAtTheStartWritesNothing", {{0, 0, 0}, {0, 0, 0}}, ""},
    {"ButtonsBeyondTheTenAreNotThePads", {{0, 0, 0xFC00}}, ""},
    {"OutOfRangeIsHeldToTheAxis", {{100, -100, 0}, {-100, 100, 0}}, "X63 Y64 SYN | X-64 Y-63 SYN"},
};

class Reports : public UinputGamepadTest, public testing::WithParamInterface<ReportCase> {};

TEST_P(Reports, AsTheKernelGetsThem) {
    const ReportCase& c = GetParam();
    std::unique_ptr<GamepadBackend> gamepad = make();
    ASSERT_NE(gamepad, nullptr);
    std::size_t writes = 0;
    for (const GamepadReport& r : c.in)
        gamepad->report(r);
    writes = kernel.writes;
    EXPECT_EQ(written(kernel), c.out);
    // One write per report that changed something.
    std::size_t expected_writes = *c.out ? 1 : 0;
    for (const char* p = c.out; *p; p++)
        expected_writes += *p == '|';
    EXPECT_EQ(writes, expected_writes);
    EXPECT_TRUE(kernel.refused.empty()) << testing::PrintToString(kernel.refused);
}

INSTANTIATE_TEST_SUITE_P(Uinput, Reports, testing::ValuesIn(kReports),
                         [](const testing::TestParamInfo<ReportCase>& i) {
                             return std::string(i.param.name);
                         });

// A write the kernel refuses is said once; what it did not get goes out with the next report.
TEST_F(UinputGamepadTest, AFailedWriteIsSaidOnceAndSentAgainLater) {
    std::unique_ptr<GamepadBackend> gamepad = make();
    ASSERT_NE(gamepad, nullptr);
    kernel.write_errno = ENODEV;
    testing::internal::CaptureStderr();
    gamepad->report({40, 0, 1});
    gamepad->report({40, 0, 1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: gamepad: writing to the uinput device failed: No such device\n");
    EXPECT_TRUE(kernel.events.empty());
    kernel.write_errno = 0;
    gamepad->report({40, 0, 1});
    EXPECT_EQ(written(kernel), "X40 +SOUTH SYN");
}

// The open fails as it does without the module (ENOENT) or without the udev rule (EACCES):
// one line that says what to do, the key sink's own.
TEST_F(UinputGamepadTest, AnOpenThatFailsSaysWhatToDo) {
    for (int err : {ENOENT, EACCES}) {
        kernel.open_errno = err;
        std::string error;
        EXPECT_EQ(make_uinput_gamepad(error, FakeUinput::calls()), nullptr);
        EXPECT_EQ(error, std::string("cannot use /dev/uinput: ") + std::strerror(err) +
                             " (load the uinput module (sudo modprobe uinput) and install the "
                             "udev rule 60-corvane.rules from packaging/ in /etc/udev/rules.d)");
    }
}

TEST_F(UinputGamepadTest, ARefusedCreationIsAnErrorAndClosesTheNode) {
    kernel.created = true; // the fake then refuses every capability, as after a creation
    std::string error;
    EXPECT_EQ(make_uinput_gamepad(error, FakeUinput::calls()), nullptr);
    EXPECT_EQ(error, "cannot create the uinput game pad: UI_SET_EVBIT: Invalid argument");
    EXPECT_FALSE(kernel.is_open);
}

// At the end: the centred report, then the device removed and closed, and nothing after. The
// removal waits a moment after a report that changed something: evdev throws away what its
// readers have not read when the device goes.
TEST_F(UinputGamepadTest, TheEndCentresThenRemovesTheDevice) {
    std::unique_ptr<GamepadBackend> gamepad = make();
    ASSERT_NE(gamepad, nullptr);
    platform::GamepadReports reports; // as ReportGamepad keeps them
    reports.pass(*gamepad, {40, 10, 0x003});
    clock_us before_end = clock.now_us();
    reports.end(*gamepad);
    EXPECT_GE(clock.now_us() - before_end, 100'000) << "the centred report had no time to be read";
    EXPECT_EQ(written(kernel), "X40 Y-10 +SOUTH +EAST SYN | X0 Y0 -SOUTH -EAST SYN");
    EXPECT_EQ(kernel.requests,
              (std::vector<std::string>{"UI_DEV_CREATE", "UI_DEV_DESTROY", "close"}));
    reports.pass(*gamepad, {-40, 0, 1});
    reports.end(*gamepad);
    gamepad->report({-40, 0, 1}); // even straight to the backend: its device is gone
    EXPECT_EQ(kernel.events.size(), 10u);
    EXPECT_EQ(kernel.requests.size(), 3u);
    EXPECT_TRUE(kernel.refused.empty()) << testing::PrintToString(kernel.refused);
}

// A pad already centred at the end has nothing for a reader to miss: the device goes at once.
TEST_F(UinputGamepadTest, ACentredPadIsRemovedWithoutWaiting) {
    std::unique_ptr<GamepadBackend> gamepad = make();
    ASSERT_NE(gamepad, nullptr);
    platform::GamepadReports reports;
    reports.pass(*gamepad, {40, 0, 0});
    reports.pass(*gamepad, {0, 0, 0});
    clock_us before_end = clock.now_us();
    reports.end(*gamepad);
    EXPECT_EQ(clock.now_us() - before_end, 0);
    EXPECT_EQ(written(kernel), "X40 SYN | X0 SYN");
    EXPECT_EQ(kernel.requests,
              (std::vector<std::string>{"UI_DEV_CREATE", "UI_DEV_DESTROY", "close"}));
}

// The process-wide end, as the start-up code calls it at process end; in a child process,
// since it ends ReportGamepad for good.
TEST(ReportGamepad, TheProcessEndCentresRemovesAndDropsTheRest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        RecordGamepad record;
        ScopedGamepad use(record);
        ReportGamepad(-40, 63, 0xFFFF); // only the ten buttons the pad has
        end_gamepad_reports();
        ReportGamepad(40, 0, 1); // after the end: dropped
        end_gamepad_reports();   // once
        bool ok = record.text() == "-40,63,3ff 0,0,000" && record.ended_seen();
        std::fprintf(stderr, "%s\n", record.text().c_str());
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

// --- Choosing it -------------------------------------------------------------------------------

TEST(GamepadFamily, RowsAndTheirChoice) {
    const auto& rows = gamepad_family.rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "uinput");
    EXPECT_FALSE(rows[0].automatic) << "a game would get every press twice";
    EXPECT_EQ(rows[1].name, "none");
    EXPECT_TRUE(rows[1].automatic);

    struct Case {
        const char* value;
        const char* row;   // the row chosen, or null
        const char* error; // when none is
    } cases[] = {
        {"none", "none", ""},
        {"auto", "none", ""},
        {"joystick", nullptr, "unknown gamepad backend 'joystick' (expected auto, uinput or none)"},
        {"uinput:js0", nullptr, "gamepad backend 'uinput:js0' takes nothing after the colon"},
    };
    for (const Case& c : cases) {
        auto choice = gamepad_family.choose(c.value);
        EXPECT_EQ(choice.error, c.error) << c.value;
        if (!c.row) {
            EXPECT_EQ(choice.backend, nullptr) << c.value;
            continue;
        }
        ASSERT_NE(choice.backend, nullptr) << c.value;
        EXPECT_EQ(choice.row->name, c.row);
        EXPECT_EQ(choice.backend->describe(), "none");
    }
    // The table starts on none: no controller for anyone who did not ask.
    EXPECT_EQ(backends().gamepad.get().describe(), "none");
}

// Asked for where /dev/uinput is missing: the family's one line, with what to do.
TEST(GamepadFamily, UinputWithoutTheDeviceSaysWhatToDo) {
    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "/dev/uinput exists here";
    std::string error;
    EXPECT_FALSE(gamepad_family.install("uinput", {}, error));
    EXPECT_EQ(error, "gamepad: cannot use /dev/uinput: No such file or directory (load the "
                     "uinput module (sudo modprobe uinput) and install the udev rule "
                     "60-corvane.rules from packaging/ in /etc/udev/rules.d)");
    EXPECT_EQ(backends().gamepad.get().describe(), "none");
}

TEST(GamepadFamily, ChosenByItsOptionAndListedInHelp) {
    StartOptions options;
    EXPECT_EQ(options.gamepad, "none");
    std::string error;
    ASSERT_TRUE(parse_start_options({"--gamepad", "uinput"}, options, error)) << error;
    EXPECT_EQ(options.gamepad, "uinput");
    ASSERT_TRUE(parse_start_options({"--gamepad=none"}, options, error)) << error;
    EXPECT_EQ(options.gamepad, "none");
    EXPECT_FALSE(parse_start_options({"--gamepad"}, options, error));
    EXPECT_EQ(error, "option --gamepad needs a value");
    options.gamepad = "wheel";
    EXPECT_FALSE(check_backend_values(options, error));
    EXPECT_EQ(error, "unknown gamepad backend 'wheel' (expected auto, uinput or none)");

    std::string help = backends_usage();
    EXPECT_NE(help.find("  gamepad, chosen by --gamepad:\n"
                        "    uinput            the pad as a joystick of its own (\"Corvane game "
                        "pad\")\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("(never taken by auto)\n    none              no game controller: the "
                        "pad sends keys only\n"),
              std::string::npos)
        << help;
    EXPECT_NE(start_usage().find("  --gamepad NAME      none (the default) or uinput"),
              std::string::npos);
}

} // namespace
} // namespace platform
