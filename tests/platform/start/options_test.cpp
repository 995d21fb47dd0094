/*
 * Checks how a list of start-up words is parsed into a StartOptions. Bad lists run through one
 * parameterised test that expects a refusal and a one-line reason, while the other tests parse
 * good lists and read the fields back. Each test has its own StartOptions and error string, so no
 * state passes between tests.
 */
#include "start/options.h"

#include <gtest/gtest.h>

namespace {

struct BadCase {
    std::vector<std::string> args;
    // Matched with find, so it may sit anywhere in the reason and need not name the option.
    const char* says; // a piece of the one-line reason
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithOneLine) {
    platform::StartOptions o;
    std::string error;
    EXPECT_FALSE(platform::parse_start_options(GetParam().args, o, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// A missing value comes in three forms: nothing follows the option, nothing follows the equals
// sign, or the next word is empty. After --set, a word that is itself an option is not taken as a
// setting, so --set --registry r.reg is refused. The --settings and --set pair is tried in both
// orders, so a check that only looks back from one of them would fail here.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(
        BadCase{{"--frobnicate"}, "unknown option '--frobnicate'"},
        BadCase{{"extra"}, "unknown option 'extra'"}, BadCase{{"--com1"}, "needs a value"},
        BadCase{{"--com1="}, "needs a value"}, BadCase{{"--display", ""}, "needs a value"},
        BadCase{{"--scale", "0"}, "--scale takes"}, BadCase{{"--scale", "2x"}, "--scale takes"},
        BadCase{{"--scale", "99"}, "--scale takes"},
        BadCase{{"--record"}, "needs a value"}, BadCase{{"--record="}, "needs a value"},
        BadCase{{"--settings=yes"}, "--settings takes no value"},
        BadCase{{"--set"}, "--set needs NAME=VALUE"}, BadCase{{"--set="}, "--set needs NAME=VALUE"},
        BadCase{{"--set", "--registry", "r.reg"}, "--set needs NAME=VALUE"},
        BadCase{{"--settings", "--set", "Up=a"}, "cannot be used together"},
        BadCase{{"--set", "Up=a", "--settings"}, "cannot be used together"},
        BadCase{{"--doctor=yes"}, "--doctor takes no value"},
        BadCase{{"--doctor", "--settings"}, "--doctor cannot be used with --settings or --set"},
        BadCase{{"--set", "Up=a", "--doctor"}, "--doctor cannot be used with"}));

TEST(StartOptions, DefaultsAndEveryOption) {
    platform::StartOptions o;
    std::string error;
    ASSERT_TRUE(platform::parse_start_options({}, o, error));
    EXPECT_EQ(o.com1, "auto");
    EXPECT_EQ(o.keys, "auto");
    EXPECT_EQ(o.display, "auto");
    EXPECT_EQ(o.scale, 2);
    EXPECT_FALSE(o.doctor);
    EXPECT_EQ(o.record, "") << "nothing is recorded unless asked";
    // Parses into the same object again, so com1 has to change from auto to the new value.
    ASSERT_TRUE(platform::parse_start_options({"--doctor", "--com1", "/dev/ttyUSB0"}, o, error));
    EXPECT_TRUE(o.doctor);
    EXPECT_EQ(o.com1, "/dev/ttyUSB0");
    // Mixes the two spellings of a value, as the next word and after an equals sign, in one list.
    ASSERT_TRUE(platform::parse_start_options({"--com1", "sim:demo.pad", "--keys=print",
                                               "--display", "none", "--registry", "/tmp/r.reg",
                                               "--scale", "3", "--record=line.rec", "--version"},
                                              o, error));
    EXPECT_EQ(o.com1, "sim:demo.pad");
    EXPECT_EQ(o.keys, "print");
    EXPECT_EQ(o.display, "none");
    EXPECT_EQ(o.registry, "/tmp/r.reg");
    EXPECT_EQ(o.scale, 3);
    EXPECT_EQ(o.record, "line.rec");
    EXPECT_TRUE(o.version);
    std::string script;
    // For sim:demo.pad the call also fills script with what follows the colon.
    EXPECT_TRUE(platform::com1_is_sim(o.com1, script));
    EXPECT_EQ(script, "demo.pad");
    EXPECT_FALSE(platform::com1_is_sim("/dev/ttyUSB0", script));
    // The value is kept word for word, and sim is accepted without a script.
    for (const char* com1 : {"auto", "/dev/serial/by-id/usb-pad-if00-port0", "sim"}) {
        ASSERT_TRUE(platform::parse_start_options({"--com1", com1}, o, error)) << error;
        EXPECT_EQ(o.com1, com1);
    }
}

} // namespace

// The words of every --set, in order, up to the next option; --settings on its own.
TEST(StartOptions, SettingsAndSetWords) {
    platform::StartOptions o;
    std::string error;
    ASSERT_TRUE(platform::parse_start_options({"--settings", "--registry", "r.reg"}, o, error));
    EXPECT_TRUE(o.settings);
    EXPECT_FALSE(o.set);
    EXPECT_EQ(o.registry, "r.reg");

    // A fresh object, since o already has settings true and the check below needs it false.
    platform::StartOptions s;
    // The first --set takes two words and stops at --registry; the second takes two more, giving
    // four. Only the equals sign right after --set is cut off, so TransmitKeys=on keeps its own.
    ASSERT_TRUE(platform::parse_start_options({"--set", "Up=Left", "Button1=space", "--registry",
                                               "r.reg", "--set=TransmitKeys=on", "Down=0x28"},
                                              s, error))
        << error;
    EXPECT_TRUE(s.set);
    EXPECT_FALSE(s.settings);
    EXPECT_EQ(s.registry, "r.reg");
    EXPECT_EQ(s.set_words, (std::vector<std::string>{"Up=Left", "Button1=space", "TransmitKeys=on",
                                                     "Down=0x28"}));
}
