// Garbled input and a pad pulled out, on the simulated port and the virtual clock, where the
// exact counts and times can be asserted: five frames' worth of noise keep the link, the sixth
// takes it down and a re-probe brings it back; a burst longer than a probe survives several
// losses; a pad pulled out during a probe or in the middle of a frame leaves a reader that
// waits out every time-out.
#include "reader_scenario.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

struct NoiseCase {
    const char* name;
    const char* script;
    int min_probes, max_probes; // probes begun (1: the link was never lost)
    const char* last_keys;      // the key events the run ends with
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
     "stick -40 0\n",
     2, 2, "d27 d25"}, // the re-probe forgot the held Right: no key-up for it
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
    EXPECT_TRUE(keys.size() >= last.size() && keys.ends_with(last))
        << keys << "\n(should end with " << last << ")";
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
// at its total time-out with the two bytes (one short read, which counts once), and every read
// after it takes its whole second. The link stays up, as it does for any silence.
TEST_F(ReaderScenario, APadPulledOutMidFrameLeavesOneShortRead) {
    ReaderRun run =
        Run("wait 1500\nstick 40 0\nwait 300\nraw C0 A8\nwait 40\nunplug\n", 20'000 * kMs);
    int short_reads = 0, later_reads = 0;
    for (const auto& r : run.Of(SimEvent::Read)) {
        if (r.arg != 4 || r.time_us < 1'800'000) continue; // from the read the raw bytes reach
        EXPECT_GE(r.time_us - r.start_us, 1'004'000) << "a read that ended early";
        if (r.count == 2) short_reads++;
        if (r.count == 0) later_reads++;
    }
    EXPECT_EQ(short_reads, 1);
    EXPECT_GE(later_reads, 16);
    EXPECT_TRUE(DriverState.DeviceFound);
    EXPECT_EQ(run.KeyText(), "d27");
}

} // namespace
