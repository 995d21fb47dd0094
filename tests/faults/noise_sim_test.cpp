// Garbled input and a pad pulled out, on the simulated port and the virtual clock, where the
// exact counts and times can be asserted: five frames' worth of noise keep the link, the sixth
// takes it down (releasing the held keys) and a re-probe brings it back; a burst longer than a
// probe survives several losses; minutes of noise leave no key down; a pad pulled out during a
// probe or in the middle of a frame leaves a reader that waits out every time-out, and one that
// comes back is found again.
#include "reader_scenario.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace testing_support;

struct NoiseCase {
    const char* name;
    const char* script;
    int min_probes, max_probes; // probes begun (1: the link was never lost)
    const char* last_keys;      // the key events the run ends with
    bool whole = false;         // last_keys is every key event of the run
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

// The first probe has found the pad at about 1297 ms. Noise bytes come back to back, so each
// 4-byte read takes four of them: a frame's worth.
const NoiseCase kNoise[] = {
    {"FiveFramesOfNoiseKeepTheLink",
     "wait 1500\nstick 40 0\nwait 200\nnoise 20\nwait 500\n"
     "stick 0 0\n",
     1, 1, "d27 u27"},
    {"SixFramesOfNoiseTakeItDown",
     "wait 1500\nstick 40 0\nwait 200\nnoise 24\nwait 2500\n"
     "stick -40 0\nwait 200\nstick 0 0\n",
     2, 2, "d27 u27 d25 u25", true}, // Right goes up with the link, before the re-probe
    // Everything held goes up, in slot order; what the hands let go of while the link was down
    // sends nothing more, and what they press after it gets through.
    {"NoiseWithKeysHeld",
     "wait 1500\nstick 40 40\npress 1\npress 10\nwait 200\nnoise 24\nwait 1000\n"
     "stick 0 0\nrelease 1\nrelease 10\nwait 2000\npress 10\nwait 200\nrelease 10\n",
     2, 2, "d27 d26 d5b d86 d5b dc9 u26 u27 u86 uc9 d5b dc9 uc9", true},
    // 600 bytes hold the line for 5 s (and the pad's answers to the re-probes come in between):
    // the link goes down, a probe "finds" the pad in the noise, goes down again, and so on.
    // Whatever the hands did meanwhile is lost in the purges; what they do after it gets through.
    {"ABurstLongerThanAProbeIsSurvived",
     "wait 1500\nstick 40 0\nwait 200\nnoise 600\nwait 8000\nstick -40 0\nwait 200\n"
     "stick 0 0\n",
     3, 12, "d25 u25"},
};

class Noise : public ReaderScenario, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(Noise, TheLinkGoesDownOnTheSixthBadFrameAndTheReProbeBringsItBack) {
    const NoiseCase& c = GetParam();
    ReaderRun run = Run(c.script, 14'000 * kMs);
    int probes = static_cast<int>(run.ProbeStarts().size());
    EXPECT_GE(probes, c.min_probes);
    EXPECT_LE(probes, c.max_probes);
    std::string keys = run.KeyText();

    std::string last = c.last_keys;
    if (c.whole)
        EXPECT_EQ(keys, last);
    else
        EXPECT_TRUE(keys.size() >= last.size() && keys.ends_with(last))
            << keys << "\n(should end with " << last << ")";
    EXPECT_EQ(run.Unpaired(), "") << keys;
    EXPECT_TRUE(DriverState.DeviceFound) << "the link is up again at the end";
    // The last probe was answered (its 14-byte read got 14 bytes) and frames came after it.
    auto reads = run.Of(SimEvent::Read);
    clock_us last_probe = run.ProbeStarts().back();
    bool answered = false;
    for (const auto& r : reads)
        if (r.start_us > last_probe && r.arg == 14 && r.count == 14) answered = true;
    EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Faults, Noise, ::testing::ValuesIn(kNoise),
                         [](const ::testing::TestParamInfo<NoiseCase>& i) {
                             return std::string(i.param.name);
                         });

// A mute pad pulled out while the first probe waits for its power-up bytes: from then on every
// probe writes its hello into nothing and waits out both reads (1039 and 1014 ms), after the
// 100 ms pause: one probe every 2153 ms, none found.
TEST_F(ReaderScenario, APadPulledOutDuringAProbeIsProbedAtTheSlowestPace) {
    ReaderRun run = Run("silence 100000\nwait 700\nunplug\n", 60'000 * kMs);
    std::vector<clock_us> probes = run.ProbeStarts();
    ASSERT_GE(probes.size(), 2u);
    for (size_t i = 1; i < probes.size(); i++)
        EXPECT_GE(probes[i] - probes[i - 1], 2'153'000) << "probe " << i;
    EXPECT_GE(probes.size(), 27u);
    EXPECT_LE(probes.size(), 28u);
    EXPECT_FALSE(DriverState.DeviceFound);
    EXPECT_EQ(run.hellos, 0);
    EXPECT_EQ(run.KeyText(), "");
}

// Two bytes of a frame, then the pad is pulled out inside the read's interval: that read ends
// at its total time-out with the two bytes and fails. The half frame is not taken for anything;
// the failure takes the link down at once, with Right released, and the probes that follow
// find nothing.
TEST_F(ReaderScenario, APadPulledOutMidFrameTakesTheLinkDownWithItsRead) {
    ReaderRun run =
        Run("wait 1500\nstick 40 0\nwait 300\nraw C0 A8\nwait 40\nunplug\n", 20'000 * kMs);
    std::vector<SimEvent> frame_reads;
    for (const auto& r : run.Of(SimEvent::Read))
        if (r.arg == 4 && r.time_us >= 1'800'000) frame_reads.push_back(r);
    ASSERT_EQ(frame_reads.size(), 1u) << "no frame is read after the failed one";
    EXPECT_EQ(frame_reads[0].count, 2u);
    EXPECT_EQ(frame_reads[0].time_us - frame_reads[0].start_us, 1'004'000);
    EXPECT_FALSE(DriverState.DeviceFound);
    EXPECT_EQ(run.KeyText(), "d27 u27");
    EXPECT_EQ(run.keys[1].time_us, frame_reads[0].time_us);
    EXPECT_EQ(run.hellos, 1);
}

// The pad pulled out for three seconds with Right and Button 3 held. The read in progress fails
// and releases both; the probes in the gap find nothing; the pad that comes back (its DTR is
// still up, so it is powered at once) answers the next probe, and what the hands do after that
// gets through: Button 3, still held, goes down again with the next frame.
TEST_F(ReaderScenario, APadPulledOutForAWhileIsFoundAgain) {
    ReaderRun run = Run("wait 1500\nstick 40 0\npress 3\nwait 500\nunplug 3000\nwait 2500\n"
                        "stick -40 0\nwait 300\nstick 0 0\nrelease 3\n",
                        9000 * kMs);
    EXPECT_EQ(run.KeyText(), "d27 d5b dc2 u27 uc2 d25 d5b dc2 u25 uc2");
    EXPECT_EQ(run.Unpaired(), "");
    EXPECT_EQ(run.hellos, 2);
    EXPECT_TRUE(DriverState.DeviceFound);
    // Released as the read in progress failed, 1004 ms after it began; then the probes.
    auto probes = run.ProbeStarts();
    ASSERT_GE(probes.size(), 3u);
    EXPECT_EQ(probes[1] - run.keys[4].time_us, 100'000);
    EXPECT_LE(run.keys[4].time_us, 2'000'000 + 1'004'000);
    // The probe that found it began after the pad was back (at 5000 ms).
    clock_us found = 0;
    for (const auto& r : run.Of(SimEvent::Read))
        if (r.arg == 14 && r.count == 14) found = r.time_us;
    EXPECT_GT(found, 5'000'000);
    EXPECT_LT(run.keys[5].time_us, 9'000'000);
}

// Ten minutes of random bytes, then a pad at rest: every key that the noise pressed (random
// bytes pass the frame check now and then) is up at the end, however often the link went down
// and came back in between.
TEST_F(ReaderScenario, MinutesOfNoiseLeaveNoKeyDown) {
    std::string script = "wait 1500\n";
    for (int i = 0; i < 18; i++)
        script += "noise 4096\n"; // 72 KiB: ten minutes of the line
    script += "wait 5000\nstick 1 0\nwait 200\nstick 0 0\n";
    ReaderRun run = Run(script, 640'000 * kMs);
    int downs = 0;
    for (const auto& k : run.keys)
        if (k.down() && k.vk != VK_LWIN) downs++;
    std::string unpaired = run.Unpaired();
    std::printf("[ figures  ] %d probes, %d key-downs from noise, still down at the end: %s\n",
                int(run.ProbeStarts().size()), downs, unpaired.empty() ? "none" : unpaired.c_str());
    EXPECT_GT(downs, 0) << "the noise never pressed anything: it tests nothing";
    EXPECT_GT(run.ProbeStarts().size(), 10u);
    EXPECT_EQ(unpaired, "");
    EXPECT_TRUE(DriverState.DeviceFound);
}

} // namespace
