// What a copy that handed over says, from what the running copy answered about itself.
#include "start/second_copy.h"

#include <gtest/gtest.h>

namespace {

using platform::RaiseResult;

// One meeting of two copies: the state of the running one, and the lines the other must print. The
// cases fill the fields by position, so a field added or moved here means changing every case.
struct HandOverCase {
    const char* name;
    std::vector<std::string> running_args; // how the running copy was started
    std::string running_registry;          // the settings file it chose
    // When false, the answer in RunningCopy stays at its default, and running_args and
    // running_registry have no effect on the result.
    bool answered;                         // it answered the question about itself
    // Decides how the first line ends: brought to the front, runs without a window, or could not
    // be brought to the front.
    RaiseResult raise;
    std::vector<std::string> my_args; // how the copy that handed over was started
    // The status line comes first; a second line follows only if some option was not used, and it
    // holds all of those options.
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of HandOverCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const HandOverCase& c, std::ostream* os) {
    *os << c.name;
}

class HandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOver, SaysWhoRunsAndWhichOptionsWereNotUsed) {
    const HandOverCase& c = GetParam();
    std::string error;
    platform::StartOptions theirs, mine;
    // Both command lines go through the real parser, so a mistyped case stops here with the
    // parser's reason instead of failing later on the lines.
    ASSERT_TRUE(platform::parse_start_options(c.running_args, theirs, error)) << error;
    ASSERT_TRUE(platform::parse_start_options(c.my_args, mine, error)) << error;
    platform::RunningCopy running;
    // No such process has to exist; the number only has to match the one in the expected texts.
    running.pid = 4321;
    running.raise_asked = true;
    running.raise = c.raise;
    running.answered = c.answered;
    // The registry file is passed on its own because it is the file the copy chose: no case names
    // --registry in running_args, yet the answer must still carry a path.
    if (c.answered) running.info = platform::this_copy_info(theirs, c.running_registry);
    // Compares the whole vector, so a missing, extra or reordered line fails as well as a wrong
    // word.
    EXPECT_EQ(platform::handed_over_lines(running, mine), c.lines);
}

// Shared by the cases whose running copy uses /dev/pts/7 and was raised; the port in the text has
// to match their running_args.
const char kRaised[] =
    "already running (process 4321, port /dev/pts/7); its window was brought to the front";

// In OtherOptions the second copy gives --registry before --com1, yet the line names --com1 first,
// so the order is not the one typed. An option the running copy was not given counts with its
// default: --scale 3 is reported against 2, while --scale 2 and --display auto in
// SameOptionsSpelledOtherwise are not reported. With no answer, the port and the "it uses" parts
// drop out. The lambda at the end turns each name into part of the test's name, so names must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandOver,
    ::testing::Values(
        HandOverCase{"Raised",
                     {"--com1", "/dev/pts/7"},
                     "/tmp/a/r.reg",
                     true,
                     RaiseResult::raised,
                     {},
                     {kRaised}},
        HandOverCase{"WithoutAWindow",
                     {"--com1", "sim", "--display", "none"},
                     "/tmp/a/r.reg",
                     true,
                     RaiseResult::no_desktop,
                     {},
                     {"already running (process 4321, port sim); it runs without a "
                      "window"}},
        HandOverCase{"Refused",
                     {"--com1", "/dev/pts/7"},
                     "/tmp/a/r.reg",
                     true,
                     RaiseResult::refused,
                     {},
                     {"already running (process 4321, port /dev/pts/7); its window "
                      "could not be brought to the front"}},
        // The same file and port spelled otherwise, and options equal to what it runs with.
        HandOverCase{"SameOptionsSpelledOtherwise",
                     {"--com1", "/dev/pts/7", "--keys", "print"},
                     "/tmp/a/r.reg",
                     true,
                     RaiseResult::raised,
                     {"--com1", "/dev/pts/../pts/7", "--registry", "/tmp/a/../a/r.reg", "--keys",
                      "print", "--display", "auto", "--scale", "2", "--quiet"},
                     {kRaised}},
        HandOverCase{"OtherOptions",
                     {"--com1", "/dev/pts/7"},
                     "/tmp/a/r.reg",
                     true,
                     RaiseResult::raised,
                     {"--registry", "/tmp/b.reg", "--com1", "/dev/pts/8", "--scale", "3"},
                     {kRaised, "not used, as the running copy keeps its own: --com1 "
                               "/dev/pts/8 (it uses /dev/pts/7), --registry /tmp/b.reg (it uses "
                               "/tmp/a/r.reg), --scale 3 (it uses 2); end it first to start "
                               "with these"}},
        HandOverCase{"AnotherScript",
                     {"--com1", "sim"},
                     "/tmp/a/r.reg",
                     true,
                     RaiseResult::raised,
                     {"--com1", "sim:/tmp/x.pad", "--keys", "none"},
                     {"already running (process 4321, port sim); its window was "
                      "brought to the front",
                      "not used, as the running copy keeps its own: --com1 "
                      "sim:/tmp/x.pad (it uses sim), --keys none (it uses auto); end it first "
                      "to start with these"}},
        // It could not be asked (it ended meanwhile, or is older): every option is noted.
        HandOverCase{"NoAnswer",
                     {},
                     "",
                     false,
                     RaiseResult::raised,
                     {"--registry", "/tmp/a/r.reg"},
                     {"already running (process 4321); its window was brought to the "
                      "front",
                      "not used, as the running copy keeps its own: --registry "
                      "/tmp/a/r.reg; end it first to start with these"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
