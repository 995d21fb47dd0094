// The driver's log: the prefix, whole lines, --quiet's rule (errors always, notices unless
// quiet), and the two ways of saying a line once.
#include "kernel/log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::LogLevel;

// Quiet for the test's length, then as before.
struct Quiet {
    explicit Quiet(bool on) { platform::set_log_quiet(on); }
    // Runs even when an assertion leaves the test early, so the process-wide flag does not leak
    // into the next case.
    ~Quiet() { platform::set_log_quiet(false); }
};

struct LevelCase {
    const char* name;
    LogLevel level;
    bool quiet;
    // All that standard error must hold; empty means that the line was left out entirely, prefix
    // and all.
    const char* written;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class LogLine : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogLine, FollowsTheQuietRule) {
    Quiet quiet(GetParam().quiet);
    ::testing::internal::CaptureStderr();
    // The text carries neither prefix nor line break; `log_line` adds both.
    platform::log_line(GetParam().level, "serial port /dev/ttyUSB0: the device has gone");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogLine,
    ::testing::Values(LevelCase{"Error", LogLevel::error, false,
                                "corvane: serial port /dev/ttyUSB0: the device has gone\n"},
                      LevelCase{"ErrorWhenQuiet", LogLevel::error, true,
                                "corvane: serial port /dev/ttyUSB0: the device has gone\n"},
                      LevelCase{"Notice", LogLevel::notice, false,
                                "corvane: serial port /dev/ttyUSB0: the device has gone\n"},
                      LevelCase{"NoticeWhenQuiet", LogLevel::notice, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogLine, ALineBreakInTheTextKeepsItOneLine) {
    ::testing::internal::CaptureStderr();
    // Each break character turns into one space, also at the end: "\n" in the middle gives one,
    // the closing "\r\n" gives the two before the real line break.
    platform::log_line(LogLevel::error, "cannot open: a\nb\r\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "corvane: cannot open: a b  \n");
}

// Lines of many threads at once: each one whole, none lost.
TEST(LogLine, LinesOfThreadsAtOnceAreWrittenWhole) {
    constexpr int kThreads = 8, kLines = 200;
    const std::string body(300, 'x');
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // `t` is copied into the lambda because the loop goes on changing it. `body` is used by
    // reference, which holds because the threads are joined before the test ends.
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; i++)
                platform::log_line(LogLevel::error, std::to_string(t) + " " + body);
        });
    // All threads must be done before the capture is read, or lines still being written would be
    // missing from it.
    for (std::thread& t : threads)
        t.join();
    std::istringstream written(::testing::internal::GetCapturedStderr());
    std::vector<int> per_thread(kThreads, 0);
    std::string line;
    while (std::getline(written, line)) {
        // 9 characters of prefix, 2 for the thread's digit and the space, then the 300 of the
        // body: 311 in all. Two lines run together or one torn apart would miss this length.
        ASSERT_EQ(line.size(), 9 + 2 + body.size()) << line;
        ASSERT_EQ(line.compare(0, 9, "corvane: "), 0) << line;
        ASSERT_EQ(line.substr(11), body);
        // The digit sits right after the prefix: "corvane: 3 xxx..." has '3' at index 9 and counts
        // for thread 3. One digit per thread means `kThreads` must not go above 10.
        per_thread[line[9] - '0']++;
    }
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(per_thread[t], kLines) << "thread " << t;
}

// What a helper is asked, step by step, and what reaches standard error.
struct Step {
    enum { say, forget } what;
    // Stays empty for `forget`, which takes no text.
    const char* text = "";
};

struct OnceCase {
    const char* name;
    bool on_change; // LogOnChange, else LogOnce with `limit`
    // Not looked at by the on-change case, which passes 0.
    std::size_t limit;
    std::vector<Step> steps;
    const char* written;
};

void PrintTo(const OnceCase& c, std::ostream* os) {
    *os << c.name;
}

class SaidOnce : public ::testing::TestWithParam<OnceCase> {};

// The two helpers differ in what they remember. LogOnChange compares with the last text alone, so
// a, b, a gives three lines; LogOnce knows every text it has written, so the same steps give two.
// With a limit of 2, the third new text "c" is dropped, and repeats of "a" and "b" stay silent.
TEST_P(SaidOnce, SaysWhatIsNews) {
    // Both helpers are built for each case, but the steps go to just one of them, so the other
    // adds nothing to the capture.
    platform::LogOnChange on_change(LogLevel::error);
    platform::LogOnce once(LogLevel::error, GetParam().limit);
    ::testing::internal::CaptureStderr();
    for (const Step& step : GetParam().steps) {
        // `on_change` picks the helper anew at each step and is the same throughout a case, so
        // what one step leaves behind is seen by the next.
        if (step.what == Step::say && GetParam().on_change)
            on_change.say(step.text);
        else if (step.what == Step::say)
            once.say(step.text);
        else
            GetParam().on_change ? on_change.forget() : once.forget();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaidOnce,
    ::testing::Values(
        // A port retried every 100 ms: each reason once, again when it changes; after an open
        // that worked the same reason is news again.
        OnceCase{"OnChange",
                 true,
                 0,
                 {{Step::say, "a"},
                  {Step::say, "a"},
                  {Step::say, "b"},
                  {Step::say, "a"},
                  {Step::say, "a"},
                  {Step::forget},
                  {Step::say, "a"}},
                 "corvane: a\ncorvane: b\ncorvane: a\ncorvane: a\n"},
        OnceCase{"OnceEachUpToTheLimit",
                 false,
                 2,
                 {{Step::say, "a"},
                  {Step::say, "b"},
                  {Step::say, "a"},
                  {Step::say, "c"},
                  {Step::say, "b"}},
                 "corvane: a\ncorvane: b\n"},
        OnceCase{"OnceEverWithALimitOfOne",
                 false,
                 1,
                 {{Step::say, "a"}, {Step::say, "b"}, {Step::say, "a"}},
                 "corvane: a\n"},
        OnceCase{"OnceEachAgainAfterForget",
                 false,
                 8,
                 {{Step::say, "a"}, {Step::say, "a"}, {Step::forget}, {Step::say, "a"}},
                 "corvane: a\ncorvane: a\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
