// ReaderThread as scenarios on the virtual clock: a pad script in, key events and the port's
// log out. The port opens at time 0; the first probe finds the pad at about 1297 ms, so the
// scripts start with a wait.
#include "reader_scenario.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <utility>

namespace {

using namespace testing_support;

struct LinkCase {
    const char* name;
    const char* script;
    clock_us stop_ms;
    const char* keys; // the key events of the whole run (a key still held goes up at the stop)
    int hellos;       // probes that the pad answered: 2 means the link was lost once
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

// Four bytes that are no frame; `wait 100` lets each be read on its own.
#define BAD "raw 80 80 80 80\nwait 100\n"
#define FIVE_BAD BAD BAD BAD BAD BAD
// Two bytes and then quiet: the read ends 100 ms later with a short count.
#define SHORT "raw C0 80\nwait 200\n"

const LinkCase kLinkCases[] = {
    {"FiveBadFramesKeepTheLink", "wait 1500\n" FIVE_BAD "stick 40 0\n", 4000, "d27 u27", 1},
    {"TheSixthTakesItDown", "wait 1500\n" FIVE_BAD BAD "wait 2000\nstick 40 0\n", 6000, "d27 u27",
     2},
    {"AGoodFrameRestartsTheCount",
     "wait 1500\n" FIVE_BAD "stick 40 0\nwait 100\n" FIVE_BAD "stick 0 0\n", 5000, "d27 u27", 1},
    {"ShortReadsAndBadFramesAddUp",
     "wait 1500\n" SHORT SHORT SHORT BAD BAD BAD "wait 2000\nstick 40 0\n", 7000, "d27 u27", 2},
    {"FiveShortReadsKeepTheLink", "wait 1500\n" SHORT SHORT SHORT SHORT SHORT "stick 40 0\n", 4000,
     "d27 u27", 1},
    {"SilentReadsDoNotCount", "wait 1500\n" FIVE_BAD "wait 5000\nstick 40 0\n", 9000, "d27 u27", 1},
    {"SilentReadsDoNotResetEither",
     "wait 1500\n" FIVE_BAD "wait 3500\n" BAD "wait 2000\nstick 40 0\n", 9000, "d27 u27", 2},
    // A reply longer than 14 bytes leaves its surplus to the reader, which purges it as a bad
    // frame.
    {"SurplusOfTheReplyIsOneBadFrame", "reply 18\nwait 1500\nstick 40 0\n", 3000, "d27 u27", 1},
    {"NoiseBetweenFramesIsSurvived",
     "wait 1500\nnoise 3\nwait 200\nstick 40 0\nwait 200\n"
     "noise 9\nwait 300\nstick 0 0\n",
     4000, "d27 u27", 1},
};

class Link : public ReaderScenario, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Link, CountsBadFramesAndShortReads) {
    const LinkCase& c = GetParam();
    ReaderRun run = Run(c.script, c.stop_ms * kMs + 500);
    EXPECT_EQ(run.KeyText(), c.keys);
    EXPECT_EQ(run.hellos, c.hellos);
    EXPECT_EQ(int(run.ProbeStarts().size()), c.hellos);
}

INSTANTIATE_TEST_SUITE_P(Reader, Link, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(ReaderScenario, TheRoadOfOneInput) {
    ReaderRun run = Run("wait 1500\nraw C0 A1 80 80\nwait 500\nraw C0 A0 80 80\n", 3000 * kMs);
    ASSERT_EQ(run.KeyText(), "d27 u27");
    // Each event goes out as the last byte of its frame arrives (4 bytes, 8.333 ms each).
    EXPECT_EQ(run.keys[0].time_us, 1'500'000 + 33'334);
    EXPECT_EQ(run.keys[1].time_us, 2'000'000 + 33'334);
    for (const auto& k : run.keys) {
        EXPECT_EQ(k.scan, 1);
        EXPECT_EQ(k.extra, 0u);
    }
    EXPECT_EQ(run.keys[0].flags, 0u);
    EXPECT_EQ(run.keys[1].flags, DWORD(KEYEVENTF_KEYUP));
}

TEST_F(ReaderScenario, ARepeatedProbeFollowsTheLossAfter100Ms) {
    ReaderRun run = Run("wait 1500\n" FIVE_BAD BAD, 4000 * kMs);
    // The sixth bad frame's purge, then the pause, then the probe's own purge.
    auto purges = run.Of(SimEvent::Purge);
    auto probes = run.ProbeStarts();
    ASSERT_EQ(probes.size(), 2u);
    clock_us sixth = 0;
    for (const auto& p : purges)
        if (p.time_us < probes[1]) sixth = p.time_us;
    EXPECT_EQ(sixth, 2'000'000 + 33'334);
    EXPECT_EQ(probes[1] - sixth, 100'000);
    EXPECT_EQ(probes[0], 100'000);
}

TEST_F(ReaderScenario, WithoutTransmitKeysOnlyTheRawSampleIsKept) {
    DriverState.TransmitKeys = FALSE;
    Run("wait 1500\nstick 40 -5\npress 3\n", 2500 * kMs);
    EXPECT_EQ(LONG(DriverState.XState), 40);
    EXPECT_EQ(LONG(DriverState.YState), -5);
    EXPECT_EQ(DWORD(DriverState.ButtonState), 0x4u);
    EXPECT_TRUE(keys.events().empty());
}

TEST_F(ReaderScenario, TransmitKeysTakesEffectWithTheNextFrame) {
    DriverState.TransmitKeys = FALSE;
    // Raw X = 40 is remembered; once keys go out again, the centre sends a key-up of Right
    // for a key that was never pressed, and the next push a key-down (up at the stop).
    ReaderRun run = Run("wait 1500\nstick 40 0\nwait 500\nstick 0 0\nwait 500\nstick -40 0\n",
                        3000 * kMs, {{1'800'500, [] { DriverState.TransmitKeys = TRUE; }}});
    EXPECT_EQ(run.KeyText(), "u27 d25 u25");
}

TEST_F(ReaderScenario, AMissingPortIsRetriedEvery100MsAndProbedAsSoonAsItOpens) {
    ReaderRun run = Run("", 1500 * kMs, {}, {}, 950'500);
    std::vector<clock_us> failed, opened;
    for (const auto& e : run.log) {
        if (e.kind == SimEvent::OpenFailed) failed.push_back(e.time_us);
        if (e.kind == SimEvent::Open) opened.push_back(e.time_us);
    }
    std::vector<clock_us> every_100ms;
    for (int i = 0; i <= 9; i++)
        every_100ms.push_back(i * 100'000); // start-up's open first
    EXPECT_EQ(failed, every_100ms);
    ASSERT_EQ(opened, std::vector<clock_us>{1'000'000});
    ASSERT_EQ(run.ProbeStarts(), std::vector<clock_us>{1'000'000});
}

struct StopCase {
    const char* name;
    const char* script;
    clock_us present_from_us;
    clock_us stop_us;
    clock_us ended_us;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

const StopCase kStops[] = {
    // No port: the pause and the open attempt finish, then the thread ends.
    {"DuringThePauseWithNoPort", "", 10'000'000, 50'500, 100'000},
    // The port is there: the pause is followed by the probe, which runs to its end.
    {"DuringThePauseBeforeAProbe", "", 0, 50'500, kFirstProbeEnd},
    {"DuringAProbeOnASilentLine", "silence 100000\n", 0, 500'500, 100'000 + 1'039'000 + 1'014'000},
};

class Stop : public ReaderScenario, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, ClearingReaderRunningEndsTheThreadAfterTheCurrentStep) {
    const StopCase& c = GetParam();
    ReaderRun run = Run(c.script, c.stop_us, {}, {}, c.present_from_us);
    EXPECT_EQ(run.ended_us, c.ended_us);
    for (const auto& r : run.Of(SimEvent::Read))
        EXPECT_NE(r.arg, 4u) << "no frame was read";
}

INSTANTIATE_TEST_SUITE_P(Reader, Stop, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& i) {
                             return std::string(i.param.name);
                         });

// A pad that goes away while the link is up: the read in progress fails after its time-out and
// takes the link down at once, with the held key released; from then on every probe waits out
// both its reads (no read fails sooner than its time-out), so the loop never spins.
TEST_F(ReaderScenario, AFailedDeviceTakesTheLinkDownAndNeverSpinsTheLoop) {
    ReaderRun run = Run("wait 1500\nstick 40 0\nwait 100\nunplug\n", 61'500 * kMs);
    int frame_reads = 0, reads = 0;
    clock_us failed_at = 0;
    for (const auto& r : run.Of(SimEvent::Read)) {
        if (r.time_us < 1'600'000) continue; // from the read the unplug fails
        reads++;
        EXPECT_GE(r.time_us - r.start_us, r.arg + 1'000'000) << "a read that ended early";
        if (r.arg == 4) {
            frame_reads++;
            failed_at = r.time_us;
        }
    }
    EXPECT_EQ(frame_reads, 1) << "no frame is read once the read failed";
    EXPECT_EQ(reads, 1 + 2 * 28); // then a probe every 2153 ms, each of two reads
    EXPECT_FALSE(DriverState.DeviceFound);
    EXPECT_EQ(run.KeyText(), "d27 u27");
    ASSERT_EQ(run.keys.size(), 2u);
    EXPECT_EQ(run.keys[1].time_us, failed_at) << "released as the read failed";
    EXPECT_EQ(run.ProbeStarts().size(), 1u + 28u);
    EXPECT_EQ(run.ProbeStarts()[1], failed_at + 100'000);
}

// Keys held while the reader stops trusting the pad, or while the key map changes under them:
// each goes up once, under the code it went down with. Every run ends with all keys up.
struct HeldCase {
    const char* name;
    const char* script;
    std::vector<std::pair<clock_us, std::function<void()>>> actions; // at virtual ms
    clock_us stop_ms;
    const char* keys;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

void Transmit(BOOL on) {
    DriverState.TransmitKeys = on;
}

// Two slots of the key map changed at once, as the Configure dialog does.
std::function<void()> Remap(int slot, BYTE code, int other, BYTE other_code) {
    return [=] {
        DriverState.KeyMap[slot] = code;
        DriverState.KeyMap[other] = other_code;
    };
}

// The frames of `stick 40 0` and `press 2` reach the reader at 1533 and 1567 ms; from then on
// it waits in a read that times out at 2571 ms on the quiet line.
const HeldCase kHeld[] = {
    // Off while Right and Button 2 are held: they go up at the reader's next iteration, with
    // no frame needed; the pad's frames while off send nothing; back on, the next push works.
    {"TransmitKeysOffReleasesWhatIsHeld",
     "wait 1500\nstick 40 0\npress 2\nwait 2000\nstick 0 0\nrelease 2\nwait 1500\n"
     "stick -40 0\nwait 200\nstick 0 0\n",
     {{2000, [] { Transmit(FALSE); }}, {4000, [] { Transmit(TRUE); }}},
     6000,
     "d27 d5b dc1 u27 uc1 d25 u25"},
    // Off while held and on again before any frame: what went up at the switch is not
    // released a second time by the frames that follow. The first of them (the stick back at
    // the centre, Button 2 still down) presses the button again; the next lets it go.
    {"TransmitKeysOffAndOnBeforeAnyFrame",
     "wait 1500\nstick 40 0\npress 2\nwait 2000\nstick 0 0\nrelease 2\n",
     {{2000, [] { Transmit(FALSE); }}, {2700, [] { Transmit(TRUE); }}},
     4500,
     "d27 d5b dc1 u27 uc1 d5b dc1 uc1"},
    // Off while held, and frames come meanwhile: the first of them releases before it is
    // recorded raw.
    {"TransmitKeysOffWithFramesComing",
     "wait 1500\nstick 40 0\nwait 30\nstick 50 0\npress 1\nwait 500\nrelease 1\nstick 0 0\n",
     {{1540, [] { Transmit(FALSE); }}, {2200, [] { Transmit(TRUE); }}},
     4000,
     "d27 u27"},
    // The codes of Right and Button 1 change while they are held: their key-ups keep the old
    // codes, the next presses take the new ones (and a plain code gets no VK_LWIN).
    {"KeyMapChangedUnderHeldKeys",
     "wait 1500\nstick 40 0\npress 1\nwait 500\nstick 0 0\nrelease 1\nwait 300\n"
     "stick 40 0\npress 1\nwait 300\nstick 0 0\nrelease 1\n",
     {{1800, Remap(SLOT_RIGHT, 0x44, SLOT_BUTTON1, 0x20)}},
     3500,
     "d27 d5b d86 u27 u86 d44 d20 u44 u20"},
    // A reversal under a changed code: the key-up is the pressed Right's, the key-down the new
    // Left's.
    {"ReversalAfterTheKeyMapChanged",
     "wait 1500\nstick 40 0\nwait 500\nstick -40 0\nwait 300\nstick 0 0\n",
     {{1800, Remap(SLOT_RIGHT, 0x44, SLOT_LEFT, 0x41)}},
     3000,
     "d27 u27 d41 u41"},
};

class Held : public ReaderScenario, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(Held, EveryKeyGoesUpOnceUnderItsOwnCode) {
    const HeldCase& c = GetParam();
    std::vector<Action> actions;
    for (const auto& [at_ms, run] : c.actions)
        actions.push_back({at_ms * kMs, run});
    ReaderRun run = Run(c.script, c.stop_ms * kMs, actions);
    EXPECT_EQ(run.KeyText(), c.keys);
    EXPECT_EQ(run.Unpaired(), "");
    EXPECT_EQ(run.hellos, 1) << "the link was never lost";
}

INSTANTIATE_TEST_SUITE_P(Reader, Held, ::testing::ValuesIn(kHeld),
                         [](const ::testing::TestParamInfo<HeldCase>& i) {
                             return std::string(i.param.name);
                         });

// A button pressed while transmission is off and let go once it is on again sends the key-up
// of its code, although its key-down never went out.
TEST_F(ReaderScenario, AButtonPressedWhileOffIsReleasedOnceOn) {
    DriverState.TransmitKeys = FALSE;
    ReaderRun run = Run("wait 1500\npress 3\nwait 500\nrelease 3\n", 3000 * kMs,
                        {{1800 * kMs, [] { Transmit(TRUE); }}});
    EXPECT_EQ(run.KeyText(), "uc2");
}

// Keys still held when the reader is told to stop go up as it leaves its loop: the reader is
// the only thread that sends keys, so nothing it pressed outlives it.
TEST_F(ReaderScenario, KeysHeldAtTheStopGoUpAsTheReaderEnds) {
    ReaderRun run = Run("wait 1500\nstick 40 0\npress 1\n", 2000 * kMs);
    ASSERT_EQ(run.KeyText(), "d27 d5b d86 u27 u86");
    EXPECT_EQ(run.keys[3].time_us, run.ended_us);
    EXPECT_EQ(run.keys[4].time_us, run.ended_us);
    EXPECT_EQ(LONG(DriverState.XState), 0);
    EXPECT_EQ(DWORD(DriverState.ButtonState), 0u);
}

// Off while held, the release waits for no frame: it comes when the read in progress ends
// (by its time-out on a quiet line), at the latest a read's length after the switch.
TEST_F(ReaderScenario, TransmitKeysOffReleasesWithinOneRead) {
    ReaderRun run =
        Run("wait 1500\nstick 40 0\n", 4000 * kMs, {{2000 * kMs, [] { Transmit(FALSE); }}});
    ASSERT_EQ(run.KeyText(), "d27 u27");
    EXPECT_GT(run.keys[1].time_us, 2000 * kMs);
    EXPECT_LE(run.keys[1].time_us, 2000 * kMs + 1'004'000);
    EXPECT_EQ(LONG(DriverState.XState), 0) << "what went up is at the centre";
}

// Random streams with random timing: nothing crashes, the loop keeps its pace, and every key-up
// is one the emitter's rules allow: the key went down since the last successful probe and has
// not come up since. VK_LWIN is never released.
TEST_F(ReaderScenario, RandomStreamsKeepTheEmittersRules) {
    for (unsigned seed = 1; seed <= 12; seed++) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        std::string script = "wait " + std::to_string(pick(0, 1500)) + "\n";
        for (int i = 0; i < 300; i++) {
            switch (pick(0, 9)) {
            case 0:
            case 1:
            case 2:
                script += "stick " + std::to_string(pick(-64, 63)) + " " +
                          std::to_string(pick(-64, 63)) + "\n";
                break;
            case 3:
                script += "press " + std::to_string(pick(1, 10)) + "\n";
                break;
            case 4:
                script += "release " + std::to_string(pick(1, 10)) + "\n";
                break;
            case 5:
                script += "noise " + std::to_string(pick(1, 7)) + "\n";
                break;
            case 6: {
                script += "raw";
                for (int k = pick(1, 6); k > 0; k--) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, " %02X", pick(0, 255));
                    script += hex;
                }
                script += "\n";
                break;
            }
            case 7:
                script += "reply " + std::to_string(pick(12, 16)) + "\n";
                break;
            default:
                script += "wait " + std::to_string(pick(0, 400)) + "\n";
                break;
            }
        }
        SetUp();
        keys.clear();
        clock_us start = clock.now_us();
        ReaderRun run = Run(script, start + 60'000 * kMs);

        // Successful probes: a 14-byte read that got 14 bytes.
        std::vector<clock_us> probes;
        for (const auto& r : run.Of(SimEvent::Read))
            if (r.arg == 14 && r.count == 14) probes.push_back(r.time_us);
        // Each successful probe finds every key released: the link went down, and the held
        // keys went up, before it.
        std::map<BYTE, bool> down;
        size_t next_probe = 0;
        bool after_lwin = false;
        for (const auto& k : run.keys) {
            while (next_probe < probes.size() && probes[next_probe] <= k.time_us) {
                for (const auto& [vk, held] : down)
                    EXPECT_FALSE(held) << "seed " << seed << ": " << int(vk) << " held at a probe";
                next_probe++;
            }
            bool prefix = after_lwin;
            after_lwin = false;
            if (k.vk == VK_LWIN) {
                ASSERT_TRUE(k.down()) << "seed " << seed;
                after_lwin = true;
            } else if (k.down()) {
                ASSERT_FALSE(down[k.vk]) << "seed " << seed;
                down[k.vk] = true;
            } else {
                ASSERT_FALSE(prefix) << "seed " << seed;
                ASSERT_TRUE(down[k.vk])
                    << "seed " << seed << ": key-up of " << int(k.vk) << " that is not down";
                down[k.vk] = false;
            }
        }
        // The loop's pace: a read of 4 ends on 4 bytes, a short count or a time-out; with
        // 120 bytes a second at most, 60 s can hold no more than ~1900 reads.
        EXPECT_LT(run.Of(SimEvent::Read).size(), 2000u) << "seed " << seed;
        EXPECT_GT(run.keys.size(), 0u) << "seed " << seed;
    }
}

} // namespace
