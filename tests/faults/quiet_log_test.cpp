// The corvane command's log across a pad that is pulled out and another that comes under the
// port's name (a link to the pad's pty, pointed nowhere and then at the new pad): without
// --quiet each change is told (the start-up line, the status line's changes, the port's own
// "the device has gone" and "the device is back"); with --quiet only errors reach standard
// error, here the settings file that cannot be read, which is told either way.
#include "pad_on_pty.h"
#include "pty_lines.h"
#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::Process;
using testing_support::ScopedRuntimeDir;

struct LogCase {
    const char* name;
    bool quiet;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class QuietLog : public ::testing::TestWithParam<LogCase> {
  protected:
    // What standard error should hold by now: the notices said so far unless quiet, and the
    // error after the first of them (the start line comes with the port's first open; the
    // settings file is read when the program first uses it, just after). The scheduling line
    // (an error of this machine's limits) is left out of both.
    std::string Expected(const std::vector<std::string>& notices) const {
        std::string text;
        for (std::size_t i = 0; i < notices.size(); i++) {
            if (!GetParam().quiet) text += "corvane: " + notices[i] + "\n";
            if (i == 0) text += "corvane: " + error_ + "\n";
        }
        return text;
    }
    // Waits until standard error holds what it should by now (without --quiet, the notice of
    // the step just taken has come).
    void ExpectLog(Process& corvane, const std::vector<std::string>& notices) {
        std::string want = Expected(notices);
        EXPECT_TRUE(testing_support::PollFor(
            [&] { return corvane.error_text_besides_scheduling() == want; }, 10'000))
            << "got:\n"
            << corvane.error_text() << "want:\n"
            << want;
    }

    ScopedRuntimeDir runtime_;
    testing_support::PortLink link_;
    // The settings file is a folder: it cannot be read, which is an error.
    std::string registry_ = runtime_.path() + "/registry.reg";
    std::string error_ = "cannot read the registry file " + registry_ +
                         ": not a regular file; starting with an empty registry, which will "
                         "not be saved over it";
};

TEST_P(QuietLog, NoticesAreToldUnlessQuietAndErrorsAlways) {
    ASSERT_TRUE(std::filesystem::create_directory(registry_));
    testing_support::PadOnPty first;
    ASSERT_NO_FATAL_FAILURE(first.Start("wait 1800\nstick 40 0\n"));
    link_.PointAt(first.SlavePath());
    std::vector<std::string> args = {"--com1",    link_.Path(), "--keys",     "print",
                                     "--display", "none",       "--registry", registry_};
    if (GetParam().quiet) args.push_back("--quiet");
    Process corvane(CORVANE, args);
    const std::string port = "serial port " + link_.Path() + ": ";
    std::vector<std::string> notices = {
        "port " + link_.Path() +
            ", keys print (key events on standard output), display none (headless)",
        "Corvane functioning"};

    // Found, and driving the keys.
    ASSERT_EQ(corvane.line(20'000), std::optional<std::string>("key-down 0x27"))
        << corvane.error_text();
    ExpectLog(corvane, notices);

    // Pulled out with the stick held: the key goes up as the read in progress fails.
    link_.PointNowhere();
    first.Unplug();
    ASSERT_EQ(corvane.line(10'000), std::optional<std::string>("key-up 0x27"))
        << corvane.error_text();
    notices.push_back(port + "the device has gone; it is taken up again when it comes back");
    notices.push_back("Port ready, Corvane not found");
    ExpectLog(corvane, notices);

    // Another pad under the port's name: taken up, found again, and its stick gets through
    // (a push that comes while the driver probes once more is purged: push again).
    e2e::PlayedPad second;
    ASSERT_NO_FATAL_FAILURE(second.play("", true));
    link_.PointAt(second.path());
    std::optional<std::string> key;
    for (int i = 0; i < 8 && !key; i++) {
        second.keys("\x1b[D"); // the stick to the left
        key = corvane.line(2'500);
        if (!key) second.keys(" "); // centred again, so that the next push is a change
    }
    ASSERT_EQ(key, std::optional<std::string>("key-down 0x25")) << corvane.error_text();
    notices.push_back(port + "the device is back");
    notices.push_back("Corvane functioning");
    ExpectLog(corvane, notices);

    corvane.signal(SIGTERM);
    EXPECT_EQ(corvane.wait_exit(10'000), 0);
    EXPECT_EQ(corvane.error_text_besides_scheduling(), Expected(notices));
}

INSTANTIATE_TEST_SUITE_P(Faults, QuietLog,
                         ::testing::Values(LogCase{"Logged", false}, LogCase{"Quiet", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
