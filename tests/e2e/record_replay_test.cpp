// corvane --record on a pty played by corvane-sim, through a bad stretch and a re-probe; then
// corvane-sim --replay of that recording on a new pty, with a fresh corvane: it prints the same
// key events. The recording holds the line's traffic and nothing else, in a file of the user's
// alone; a recording, a script or a --record path that cannot be used is one line and status 2.
#include "support/process.h"
#include "support/scratch_dir.h"

#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

using testing_support::Process;
using testing_support::ScopedRuntimeDir;
using testing_support::ScratchDir;

namespace {

using Lines = std::vector<std::string>;

// What scripts/bad_stretch.pad gives: Right, Button 1 (a hardware key), then after the
// re-probe Up and Button 10.
const Lines kKeys = {"key-down 0x27", "key-up 0x27",   "key-down 0x5b", "key-down 0x86",
                     "key-up 0x86",   "key-down 0x26", "key-up 0x26",   "key-down 0x5b",
                     "key-down 0xc9", "key-up 0xc9"};

std::string Joined(const Lines& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

class RecordReplayProcess : public ::testing::Test {
  protected:
    // corvane on the pty that `pad` printed, with `more` options; the lines it printed until
    // kKeys.size() came (or 30 s passed), then stopped with SIGTERM.
    Lines Drive(Process& pad, const std::vector<std::string>& more, const std::string& registry) {
        std::optional<std::string> pty = pad.line();
        EXPECT_TRUE(pty) << pad.error_text();
        if (!pty) return {};
        std::vector<std::string> args = {"--com1",     *pty,     "--keys", "print", "--display",
                                         "none",       "--registry", registry, "--quiet"};
        args.insert(args.end(), more.begin(), more.end());
        Process corvane(CORVANE, args);
        Lines printed;
        while (printed.size() < kKeys.size()) {
            std::optional<std::string> l = corvane.line(30'000);
            if (!l) break;
            printed.push_back(*l);
        }
        corvane.signal(SIGTERM);
        EXPECT_EQ(corvane.wait_exit(10'000), 0) << corvane.error_text();
        Lines rest = corvane.rest_lines();
        printed.insert(printed.end(), rest.begin(), rest.end());
        EXPECT_EQ(corvane.error_text_besides_scheduling(), "");
        return printed;
    }

    ScopedRuntimeDir runtime_dir_;
    ScratchDir scratch_;
};

TEST_F(RecordReplayProcess, AReplayOfARecordingPrintsTheSameKeys) {
    const std::string recording = scratch_.file("line.rec");
    Lines recorded;
    {
        Process pad(CORVANE_SIM, {E2E_SCRIPTS "/bad_stretch.pad"});
        recorded = Drive(pad, {"--record", recording}, scratch_.file("first.reg"));
    }
    ASSERT_EQ(recorded, kKeys) << Joined(recorded);

    // The recording: the line's traffic alone, in a file of the user's alone.
    std::string text = testing_support::read_whole_file(recording);
    std::vector<sim::Recorded> events;
    std::string error;
    ASSERT_TRUE(sim::parse_recording(text, recording, events, error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(recording.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(text.find('/'), std::string::npos) << "no path in it:\n" << text;
    if (const char* user = getenv("USER"); user && *user) {
        EXPECT_EQ(text.find(user), std::string::npos) << text;
    }
    int hellos = 0, purges_between = 0, purges = 0;
    for (const sim::Recorded& e : events) {
        if (e.kind == sim::Recorded::Purge) purges++;
        if (e.kind == sim::Recorded::Write) {
            if (++hellos == 2) purges_between = purges;
            purges = 0;
        }
    }
    EXPECT_EQ(hellos, 2) << "a re-probe:\n" << text;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, sim::Recorded::Close) << "written out to the end:\n" << text;
    EXPECT_EQ(purges_between, 6 + 1) << "six bad frames, then the probe's purge:\n" << text;
    std::printf("[ recorded ] %zu events:\n%s", events.size(), text.c_str());

    // Replayed on a new pty, to a fresh driver.
    Process replay(CORVANE_SIM, {"--replay", recording});
    Lines replayed = Drive(replay, {}, scratch_.file("second.reg"));
    EXPECT_EQ(replayed, recorded) << Joined(replayed);
}

// One line and status 2: a recording that does not parse (to corvane-sim and to the sim port
// in-process alike), and a --record file that cannot be made.
TEST_F(RecordReplayProcess, ABadRecordingOrRecordPathIsOneLineAndStatus2) {
    const std::string bad = scratch_.file("bad.rec");
    testing_support::write_whole_file(bad, "corvane-recording 1\n+0.000 open\n+1.000 jump 3\n");
    Process sim(CORVANE_SIM, {"--replay", bad});
    EXPECT_EQ(sim.wait_exit(10'000), 2);
    EXPECT_EQ(sim.error_text(), "corvane-sim: " + bad + ":3: unknown event 'jump'\n");
    EXPECT_EQ(sim.rest_text(), "") << "no pty is opened for a bad recording";

    Process in_process(CORVANE, {"--com1", "sim:replay:" + bad, "--keys", "print", "--display",
                                 "none", "--registry", scratch_.file("r.reg")});
    EXPECT_EQ(in_process.wait_exit(10'000), 2);
    std::string said = in_process.error_text();
    EXPECT_NE(said.find(bad + ":3: unknown event 'jump'"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    Process unwritable(CORVANE, {"--com1", "none", "--keys", "print", "--display", "none",
                                 "--registry", scratch_.file("r.reg"), "--record",
                                 scratch_.file("no/such/folder/line.rec")});
    EXPECT_EQ(unwritable.wait_exit(10'000), 2);
    EXPECT_EQ(unwritable.error_text(), "corvane: --record " +
                                           scratch_.file("no/such/folder/line.rec") +
                                           ": No such file or directory\n");
}

} // namespace

} // namespace e2e
