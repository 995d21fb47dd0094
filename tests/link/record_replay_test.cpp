// A run recorded as by --record, then replayed from its recording, on the sim port and the
// virtual clock: the replay gives the same key events, and the driver sees the same line (the
// same reads, writes, purges and line changes, in the same order) at nearly the same times,
// through garbled stretches, re-probes, a short answer and a pad pulled out for a while; and the
// recorder's bounded writer with a file that falls behind.
#include "reader_scenario.h"
#include "recording.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace testing_support;

struct ReplayCase {
    const char* name;
    const char* script;
    clock_us stop_at_us;
    const char* keys; // what the recorded run gave
    std::vector<std::uint8_t> boot = {};
};

void PrintTo(const ReplayCase& c, std::ostream* os) {
    *os << c.name;
}

const ReplayCase kReplays[] = {
    // Noise, a good frame, six bad frames (the sixth takes the link down), the re-probe, and
    // the pad at work after it.
    {"ABadStretchAndAReProbe",
     "wait 1500\nstick 40 0\nwait 200\nstick 0 0\nwait 200\nnoise 3\nwait 300\npress 1\n"
     "wait 200\nrelease 1\nwait 200\n"
     "raw 80 80 80 80\nwait 150\nraw C0 C0 80 80\nwait 150\nraw 80 80 80 80\nwait 150\n"
     "raw C0 80 80 00\nwait 150\nraw 80 80 80 80\nwait 150\nraw 80 80 80 80\nwait 2000\n"
     "stick 0 40\nwait 200\nstick 0 0\npress 10\nwait 300\nrelease 10\n",
     7'000 * kMs, "d27 u27 d5b d86 u86 d26 u26 d5b dc9 uc9"},
    // Noise back to back: each purge drops part of it, the next read takes what comes after.
    {"NoiseBackToBack",
     "wait 1500\nstick 40 0\nwait 200\nnoise 24\nwait 2500\nstick -40 0\nwait 200\n"
     "stick 0 0\n",
     6'000 * kMs, "d27 u27 d25 u25"},
    // Bytes at power-up (read and thrown away by the probe), a short answer to the first
    // hello, and a frame sent right behind the second answer (read as the first frame).
    {"BootBytesAndAShortAnswer",
     "reply 13\nwait 2600\nstick 0 -40\nwait 200\nstick 0 0\n", 5'000 * kMs, "d28 u28",
     {0x4D, 0x33}},
    // Pulled out with Right held; the probes in the gap fail; back, it answers again.
    {"APadPulledOutForAWhile",
     "wait 1500\nstick 40 0\nwait 500\nunplug 3000\nwait 2500\nstick -40 0\nwait 300\n"
     "stick 0 0\n",
     9'000 * kMs, "d27 u27 d25 u25"},
};

// A recording without its times: what the driver saw of the line, in order.
std::string Shape(const std::vector<sim::Recorded>& events) {
    std::string out;
    for (const sim::Recorded& e : events) {
        std::string line = sim::recording_line(0, "x", e.bytes.data(), e.bytes.size());
        static const char* const kinds[] = {"open",  "close", "dtr",     "rts",    "purge",
                                            "write", "read",  "timeout", "failed", "dropped"};
        out += std::string(kinds[e.kind]) + " " + std::to_string(e.value) +
               line.substr(line.find('x') + 1);
    }
    return out;
}

class RecordReplay : public ReaderScenario, public ::testing::WithParamInterface<ReplayCase> {
  protected:
    // Runs `script` recorded into `path`; the run, and the recording's events.
    ReaderRun Recorded(const std::string& script, clock_us run_us, const std::string& path,
                       std::vector<sim::Recorded>& events, std::string& text,
                       sim::PadOptions options = {}) {
        std::string error;
        std::unique_ptr<platform::LineRecorder> recorder = platform::LineRecorder::open(path, error);
        EXPECT_TRUE(recorder) << error;
        record_to = recorder.get();
        ReaderRun run = Run(script, clock.now_us() + run_us, {}, options);
        record_to = nullptr;
        EXPECT_TRUE(recorder->flush(10'000));
        recorder.reset();
        text = read_whole_file(path);
        EXPECT_TRUE(sim::parse_recording(text, path, events, error)) << error;
        return run;
    }

    ScratchDir dir_;
};

TEST_P(RecordReplay, TheReplayGivesTheSameKeysAndTheDriverSeesTheSameLine) {
    const ReplayCase& c = GetParam();
    std::vector<sim::Recorded> recorded, replayed;
    std::string recorded_text, replayed_text;
    sim::PadOptions pad; // the replay has what the pad sent at power-up in the recording
    pad.boot_bytes = c.boot;
    ReaderRun first = Recorded(c.script, c.stop_at_us, dir_.file("first.rec"), recorded,
                               recorded_text, pad);
    EXPECT_EQ(first.KeyText(), c.keys);
    std::string script = sim::replay_script(recorded);

    ResetDriverState();
    DriverState.TransmitKeys = TRUE;
    keys.clear();
    clock_us second_start = clock.now_us();
    ReaderRun second =
        Recorded(script, c.stop_at_us, dir_.file("second.rec"), replayed, replayed_text);
    EXPECT_EQ(second.KeyText(), first.KeyText()) << "the replay played:\n" << script;
    EXPECT_EQ(Shape(replayed), Shape(recorded)) << recorded_text << "\nreplayed:\n"
                                                << replayed_text;

    // The key events come at nearly the times they came in the recorded run (each stretch is
    // timed to the millisecond from the act before it).
    ASSERT_EQ(second.keys.size(), first.keys.size());
    clock_us worst = 0;
    for (size_t i = 0; i < first.keys.size(); i++)
        worst = std::max(worst, std::abs((second.keys[i].time_us - second_start) -
                                         first.keys[i].time_us));
    std::printf("[ figures  ] %zu key events, %zu events on the line, replayed at most %.3f ms "
                "off\n",
                first.keys.size(), recorded.size(), worst / 1000.0);
    EXPECT_LE(worst, 2 * kMs) << recorded_text << "\nreplayed:\n" << replayed_text;
}

INSTANTIATE_TEST_SUITE_P(Replay, RecordReplay, ::testing::ValuesIn(kReplays),
                         [](const ::testing::TestParamInfo<ReplayCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace

namespace {

// The writer never holds up the port's callers: with the file stuck (a pipe nobody reads, full),
// lines that find no room in the buffer are dropped, said once, and counted in the file where
// they were once it moves again.
TEST(LineRecorder, AFileThatFallsBehindDropsLinesAndSaysWhere) {
    testing_support::ScratchDir dir;
    std::string fifo = dir.file("line.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string error;
    auto recorder = platform::LineRecorder::open(fifo, error, /*buffer_bytes=*/4096);
    ASSERT_TRUE(recorder) << error;
    recorder->port_opened();
    std::uint8_t frame[4] = {0xC0, 0xA8, 0x80, 0x80};
    ::testing::internal::CaptureStderr();
    // Far more than the pipe (64 KiB) and the buffer hold: every call returns all the same.
    for (int i = 0; i < 20'000; i++)
        recorder->add("read", frame, 4);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "corvane: --record " + fifo +
                        ": the file does not keep up; events are dropped (the recording says "
                        "how many, and where)\n");
    // The file moves again: what was kept, then the gap, then the next line.
    std::string text;
    char buf[65536];
    auto drain = [&] {
        ssize_t n;
        while ((n = ::read(reader, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
    };
    drain();
    ASSERT_TRUE(recorder->flush(10'000)) << "what was kept goes out once the pipe has room";
    drain();
    recorder->add("timeout");
    while (text.find("timeout") == std::string::npos) { // the writer had the pipe full: let it go
        pollfd p{reader, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10'000), 1) << "the writer is stuck";
        drain();
    }
    std::vector<sim::Recorded> events;
    ASSERT_TRUE(sim::parse_recording(text, fifo, events, error)) << error;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2].kind, sim::Recorded::Dropped);
    EXPECT_EQ(events.back().kind, sim::Recorded::Timeout);
    // Each gap is said where it was (the writer may have made room in between).
    std::size_t reads = 0, dropped = 0;
    for (const sim::Recorded& e : events) {
        if (e.kind == sim::Recorded::Read) reads++;
        if (e.kind == sim::Recorded::Dropped) dropped += e.value;
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(reads + dropped, 20'000u) << "each line kept or counted";
    recorder.reset();
    ::close(reader);
}

} // namespace
