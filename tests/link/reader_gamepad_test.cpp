// What ReaderThread hands the game controller, as scenarios on the virtual clock: every good
// frame, whatever TransmitKeys says; the stick centred and every button up once where the link
// goes down and where a probe clears the state; and no change at all to the key path.
#include "reader_scenario.h"

#include "input/gamepad_backend.h"
#include "support/record_gamepad.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

class ReaderGamepad : public ReaderScenario {
  protected:
    platform::RecordGamepad gamepad;
    platform::ScopedGamepad use_gamepad{gamepad};
};

#define BAD "raw 80 80 80 80\nwait 100\n"
#define SIX_BAD BAD BAD BAD BAD BAD BAD

struct GamepadCase {
    const char* name;
    const char* script;
    BOOL transmit_keys;
    std::vector<std::pair<clock_us, BOOL>> transmit_at_ms; // TransmitKeys switched then
    clock_us stop_ms;
    const char* reports; // "X,Y,BUTTONS" as ReportGamepad got them; 0,0,000 is the centred one
    const char* keys;
};

void PrintTo(const GamepadCase& c, std::ostream* os) {
    *os << c.name;
}

// The first probe's centred report opens every run: the probe clears the state.
const GamepadCase kCases[] = {
    {"EveryGoodFrame",
     "wait 1500\nstick 40 0\npress 2\nwait 200\nstick 0 -30\nrelease 2\n",
     TRUE,
     {},
     3000,
     "0,0,000 40,0,000 40,0,002 0,-30,002 0,-30,000",
     "d27 d5b dc1 u27 uc1"},
    // Six bad frames: the centred report as the link goes down, and again at the probe that
    // finds the pad; then the frames go on (the pad still holds Button 1, which goes up with
    // Left as the reader stops).
    {"LinkLossAndTheReprobe",
     "wait 1500\nstick 40 0\npress 1\nwait 100\n" SIX_BAD "wait 2500\nstick -40 0\n",
     TRUE,
     {},
     7000,
     "0,0,000 40,0,000 40,0,001 0,0,000 0,0,000 -40,0,001",
     "d27 d5b d86 u27 u86 d25 d5b d86 u25 u86"},
    // A pad that is pulled out: once as its read fails, and never again while every probe
    // that follows fails.
    {"UnpluggedOnceThoughEveryProbeFails",
     "wait 1500\nstick 40 40\nwait 100\nunplug\n",
     TRUE,
     {},
     20000,
     "0,0,000 40,40,000 0,0,000",
     "d27 d26 u26 u27"},
    // Transmission off: no keys, and the controller is the only output.
    {"TransmitKeysOffStillReports",
     "wait 1500\nstick 40 0\npress 3\n",
     FALSE,
     {},
     2500,
     "0,0,000 40,0,000 40,0,004",
     ""},
    // Switched off while held: the keys go up, the controller keeps reporting what is held.
    {"SwitchingTransmitKeysOffCentresNothing",
     "wait 1500\nstick 40 0\nwait 1000\nstick 50 0\n",
     TRUE,
     {{2000, FALSE}},
     3500,
     "0,0,000 40,0,000 50,0,000",
     "d27 u27"},
};

class Reports : public ReaderGamepad, public ::testing::WithParamInterface<GamepadCase> {
  protected:
    ReaderRun Play(const GamepadCase& c) {
        DriverState.TransmitKeys = c.transmit_keys;
        std::vector<Action> actions;
        for (const auto& [at_ms, on] : c.transmit_at_ms)
            actions.push_back({at_ms * kMs, [on = on] { DriverState.TransmitKeys = on; }});
        return Run(c.script, c.stop_ms * kMs, actions);
    }
};

TEST_P(Reports, AsTheReaderHandsThemOver) {
    const GamepadCase& c = GetParam();
    ReaderRun run = Play(c);
    EXPECT_EQ(gamepad.text(), c.reports);
    EXPECT_EQ(run.KeyText(), c.keys);
    EXPECT_FALSE(gamepad.ended_seen()) << "only the process end removes the controller";
}

INSTANTIATE_TEST_SUITE_P(Reader, Reports, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GamepadCase>& i) {
                             return std::string(i.param.name);
                         });

// The centred report goes out with the key-ups of the lost link, at the same moment.
TEST_F(ReaderGamepad, TheLossIsReportedAsTheKeysGoUp) {
    ReaderRun run = Run("wait 1500\nstick 40 0\nwait 100\nunplug\n", 8000 * kMs);
    auto reports = gamepad.reports();
    ASSERT_EQ(reports.size(), 3u);
    ASSERT_EQ(run.KeyText(), "d27 u27");
    EXPECT_EQ(reports[1].time_us, run.keys[0].time_us);
    EXPECT_EQ(reports[2].state, platform::GamepadReport{});
    EXPECT_EQ(reports[2].time_us, run.keys[1].time_us);
}

// --gamepad none, the default: the key path is what it was, the same events for the same
// script, and nothing reaches any controller.
TEST_P(Reports, WithNoControllerTheKeysAreTheSame) {
    const GamepadCase& c = GetParam();
    auto none = platform::gamepad_family.choose("none");
    ASSERT_NE(none.backend, nullptr) << none.error;
    platform::ScopedGamepad use_none(*none.backend);
    ReaderRun run = Play(c);
    EXPECT_EQ(run.KeyText(), c.keys);
    EXPECT_EQ(gamepad.text(), "");
}

} // namespace
