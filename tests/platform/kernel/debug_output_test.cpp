// OutputDebugStringW: one line on standard error per call, in UTF-8, and nothing when quiet.
#include <windows.h>

#include "kernel/log.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* name;
    const char16_t* text;
    // The whole of what standard error must hold, prefix and line break included.
    const char* line;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class DebugLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DebugLine, IsOneUtf8LineWithThePrefix) {
    ::testing::internal::CaptureStderr();
    // A null text counts as an empty one and still gives a line. In "a\r\nb" each break character
    // becomes a space of its own, hence two spaces; the lone surrogate comes out as the three
    // bytes of U+FFFD.
    OutputDebugStringW(GetParam().text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DebugLine,
    ::testing::Values(LineCase{"Ascii", u"Corvane functioning", "corvane: Corvane functioning\n"},
                      LineCase{"Empty", u"", "corvane: \n"},
                      LineCase{"Null", nullptr, "corvane: \n"},
                      LineCase{"TwoAndThreeBytes", u"\u00e9\u20ac",
                               "corvane: \xc3\xa9\xe2\x82\xac\n"},
                      LineCase{"SurrogatePair", u"\U0001F3AE", "corvane: \xf0\x9f\x8e\xae\n"},
                      LineCase{"LoneSurrogate", u"a\xd800z", "corvane: a\xef\xbf\xbdz\n"},
                      LineCase{"LineBreaksStayOnOneLine", u"a\r\nb", "corvane: a  b\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputDebugStringW, IsANoticeLeftOutWhenQuiet) {
    ::testing::internal::CaptureStderr();
    OutputDebugStringW(u"Port unavailable");
    platform::set_log_quiet(true);
    OutputDebugStringW(u"not shown");
    // The quiet flag belongs to the whole process, so leaving it on would silence notices in later
    // tests too.
    platform::set_log_quiet(false);
    OutputDebugStringW(u"Port ready, Corvane not found");
    // The middle line is dropped for good, not held back and written once quiet ends.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "corvane: Port unavailable\ncorvane: Port ready, Corvane not found\n");
}

} // namespace
