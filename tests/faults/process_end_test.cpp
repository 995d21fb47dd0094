// The corvane process at its end, seen from outside, on the simulated pad holding keys:
//   - every signal sent from outside whose default ends the process (HUP INT QUIT TERM USR1
//     USR2 ALRM) ends it, at any moment from its very start on: HUP, INT and TERM through the
//     program's own shutdown (status 0), or by their default while the process is still too
//     young to have the driver's own handling; the others by their default, always;
//   - a standard output that takes nothing (a full pipe nobody reads) does not keep the
//     process from ending, and what could not be printed is said and fails the run;
//   - key events that cannot be printed at all (standard output closed, /dev/full, a pipe
//     whose reader has gone) are said once on standard error and fail the run.
// The keys held later, with each signal, are the Stop table's (signal_test.cpp).
#include "held_pad.h"
#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using testing_support::Clock;
using testing_support::kHeld;
using testing_support::kHeldPrinted;
using testing_support::NoCoreFile;
using testing_support::Process;
using testing_support::ScopedRuntimeDir;

// A private runtime folder (no other test's driver is found there) holding the pad's script.
class PadScript {
  public:
    PadScript() { std::ofstream(path()) << kHeld; }
    std::string path() const { return runtime_.path() + "/held.pad"; }
    std::vector<std::string> Args(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {
            "--com1",    "sim:" + path(), "--keys",     "print",
            "--display", "none",          "--registry", runtime_.path() + "/registry.reg"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

  private:
    ScopedRuntimeDir runtime_;
};

// Whether every key that went down (but the hardware button's VK_LWIN prefix) came up after.
bool EveryKeyDownHasItsKeyUp(const std::vector<std::string>& lines) {
    std::vector<std::string> down;
    for (const std::string& l : lines) {
        if (l.rfind("key-down ", 0) == 0 && l != "key-down 0x5b") down.push_back(l.substr(9));
        if (l.rfind("key-up ", 0) == 0) std::erase(down, l.substr(7));
    }
    return down.empty();
}

struct EarlyCase {
    const char* name;
    int signal;
};

void PrintTo(const EarlyCase& c, std::ostream* os) {
    *os << c.name;
}

const EarlyCase kEarly[] = {{"Sighup", SIGHUP},   {"Sigint", SIGINT},   {"Sigquit", SIGQUIT},
                            {"Sigterm", SIGTERM}, {"Sigusr1", SIGUSR1}, {"Sigusr2", SIGUSR2},
                            {"Sigalrm", SIGALRM}};

class EarlySignal : public ::testing::TestWithParam<EarlyCase> {};

// The moments after the start at which the signal is sent: before the driver's own handling
// exists, while it starts its backends and its window, and once it runs.
TEST_P(EarlySignal, EndsTheDriverAtEveryMoment) {
    const int sig = GetParam().signal;
    const bool asks_to_stop = sig == SIGHUP || sig == SIGINT || sig == SIGTERM;
    for (int at_ms : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15, 20, 30, 50}) {
        SCOPED_TRACE("sent " + std::to_string(at_ms) + " ms after the start");
        PadScript pad;
        auto started = Clock::now();
        Process corvane(CORVANE, pad.Args({"--quiet"}), {}, NoCoreFile);
        // The moment is the test's input, not a wait for the driver.
        std::this_thread::sleep_until(started + std::chrono::milliseconds(at_ms));
        corvane.signal(sig);
        std::optional<int> status = corvane.wait_exit(5000);
        ASSERT_TRUE(status) << "still running 5 s after the signal";
        if (asks_to_stop)
            EXPECT_TRUE(*status == 0 || *status == 128 + sig) << *status;
        else
            EXPECT_EQ(*status, 128 + sig);
        EXPECT_TRUE(EveryKeyDownHasItsKeyUp(corvane.rest_lines()));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, EarlySignal, ::testing::ValuesIn(kEarly),
                         [](const ::testing::TestParamInfo<EarlyCase>& i) {
                             return std::string(i.param.name);
                         });

// A pipe as the driver's standard output, its reading end kept here.
class OutputPipe {
  public:
    OutputPipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
    ~OutputPipe() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    // Fills what room is left, through a descriptor of its own: the driver's keeps blocking.
    void Fill() {
        int fd = open(("/proc/self/fd/" + std::to_string(fds_[1])).c_str(),
                      O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        char block[4096] = {};
        for (std::size_t size : {sizeof block, std::size_t{1}})
            while (write(fd, block, size) > 0) {
            }
        close(fd);
    }
    // The next line the driver printed (the test's own bytes of Fill() are never read).
    std::optional<std::string> Line(int timeout_ms) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            pollfd p{fds_[0], POLLIN, 0};
            if (poll(&p, 1, testing_support::ms_left(deadline)) <= 0) return std::nullopt;
            char chunk[256];
            ssize_t n = read(fds_[0], chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void CloseReadEnd() {
        close(fds_[0]);
        fds_[0] = -1;
    }

  private:
    int fds_[2] = {-1, -1};
    std::string buffer_;
};

// Whether a thread of the process waits in poll() on one descriptor with no time limit: the
// print sink waiting for room on a full standard output (the other threads wait otherwise).
bool WaitsForRoom(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        std::ifstream in(tasks + "/" + e->d_name + "/syscall");
        std::string number, fds, count, timeout;
        if (in >> number >> fds >> count >> timeout)
            found = found || (number == "7" && count == "0x1" && timeout == "0xffffffff");
    }
    closedir(dir);
    return found;
}

// A standard output that is a full pipe nobody reads, at the end. With SIGTERM the program's
// own shutdown releases the held keys, and that key-up waits for room (or the key-down itself
// still does, when the pipe was full from the start): the end gives up on the print sink. With
// SIGUSR1 the end's own key-ups find no room. Either way the driver ends within its bound, says
// once what was not printed, and fails (status 1; a killing signal's own status).
struct FullCase {
    const char* name;
    bool full_from_start;
    int signal;
    int status;
    const char* said; // the start of the one line on standard error
};

void PrintTo(const FullCase& c, std::ostream* os) {
    *os << c.name;
}

class FullOutput : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullOutput, TheDriverEndsWithinItsBound) {
    const FullCase& c = GetParam();
    PadScript pad;
    OutputPipe out;
    if (c.full_from_start) out.Fill();
    int fd = out.write_end();
    Process corvane(CORVANE, pad.Args({"--quiet"}), {}, [fd] { return dup2(fd, 1) == 1; });
    if (c.full_from_start) {
        ASSERT_TRUE(testing_support::PollFor([&] { return WaitsForRoom(corvane.pid()); }, 20'000))
            << corvane.error_text();
    } else {
        for (const std::string& want : kHeldPrinted)
            ASSERT_EQ(out.Line(20'000), want) << corvane.error_text();
        out.Fill();
    }

    auto sent = Clock::now();
    corvane.signal(c.signal);
    std::optional<int> status = corvane.wait_exit(5000);
    ASSERT_TRUE(status) << "still running 5 s after the signal";
    std::printf("[ measured ] ended %.0f ms after the signal\n", testing_support::ms_since(sent));
    EXPECT_EQ(*status, c.status);
    std::string err = corvane.error_text_besides_scheduling();
    EXPECT_EQ(err.rfind(c.said, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

const char kSinkGivenUp[] =
    "corvane: keys: print (key events on standard output) has taken no key event for 1000 ms";

INSTANTIATE_TEST_SUITE_P(
    Faults, FullOutput,
    ::testing::Values(
        FullCase{"SigtermWithKeysHeld", false, SIGTERM, 1, kSinkGivenUp},
        FullCase{"SigtermFullFromTheStart", true, SIGTERM, 1, kSinkGivenUp},
        FullCase{"Sigusr1WithKeysHeld", false, SIGUSR1, 128 + SIGUSR1,
                 "corvane: keys: standard output took nothing for 1000 ms; the key-up of 2 held "
                 "keys were not printed"}),
    [](const ::testing::TestParamInfo<FullCase>& i) { return std::string(i.param.name); });

// Key events that cannot be printed at all: one line when the first write fails (not one per
// event), the driver runs on, and the run fails. /dev/null takes everything: no such line, and
// status 0 (seen once the driver runs: its log says so, so that row is not quiet).
struct LostCase {
    const char* name;
    const char* output; // closed | /dev/full | gone (a pipe whose reader has gone) | /dev/null
    const char* said;   // the key line on standard error; empty: none
};

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.name;
}

class LostEvents : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostEvents, AreSaidOnceAndFailTheRun) {
    const LostCase& c = GetParam();
    const std::string output = c.output;
    const std::string said = c.said;
    PadScript pad;
    OutputPipe gone;
    gone.CloseReadEnd();
    int fd = output == "gone" ? gone.write_end() : -1;
    if (output[0] == '/') fd = open(c.output, O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(output == "closed" || fd >= 0);
    Process corvane(
        CORVANE,
        pad.Args(said.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--quiet"}),
        {}, [fd] { return fd < 0 ? close(1) == 0 : dup2(fd, 1) == 1; });
    if (output[0] == '/') close(fd);
    const std::string wait_for = said.empty() ? "corvane: Corvane functioning\n" : said + "\n";
    EXPECT_TRUE(testing_support::PollFor(
        [&] { return corvane.error_text_besides_scheduling().find(wait_for) != std::string::npos; },
        20'000))
        << corvane.error_text();
    corvane.signal(SIGTERM);
    std::optional<int> status = corvane.wait_exit(5000);
    ASSERT_TRUE(status) << "still running 5 s after SIGTERM";
    EXPECT_EQ(*status, said.empty() ? 0 : 1);
    std::string err = corvane.error_text_besides_scheduling();
    if (said.empty())
        EXPECT_EQ(err.find("keys:"), std::string::npos) << err;
    else
        EXPECT_EQ(err, wait_for) << "said once, and nothing else";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostEvents,
    ::testing::Values(
        LostCase{"StandardOutputClosed", "closed",
                 "corvane: keys: cannot print key events on standard output: Bad file "
                 "descriptor; key events are being lost"},
        LostCase{"DevFull", "/dev/full",
                 "corvane: keys: cannot print key events on standard output: No space left on "
                 "device; key events are being lost"},
        LostCase{"PipeWhoseReaderHasGone", "gone",
                 "corvane: keys: cannot print key events on standard output: Broken pipe; key "
                 "events are being lost"},
        LostCase{"DevNullTakesEverything", "/dev/null", ""}),
    [](const ::testing::TestParamInfo<LostCase>& i) { return std::string(i.param.name); });

} // namespace
