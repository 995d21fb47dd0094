#include "backends/keys/hardware_buttons.h"
#include "backends/keys/print_sink.h"
#include "input/key_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace platform {
namespace {

TEST(ChooseKeySink, UnknownModeIsAnError) {
    std::string error;
    EXPECT_EQ(choose_key_sink("keyboard", error), nullptr);
    EXPECT_EQ(error, "unknown key sink 'keyboard' (expected auto, uinput, xtest, print or none)");
}

TEST(ChooseKeySink, PrintShowsTheRawEvents) {
    std::string error = "stale";
    std::unique_ptr<KeySink> sink(choose_key_sink("print", error));
    ASSERT_NE(dynamic_cast<PrintSink*>(sink.get()), nullptr);
    EXPECT_EQ(error, "");
    testing::internal::CaptureStdout();
    sink->key(KeyEvent{VK_LWIN, 1, 0, 0, 0});
    sink->key(KeyEvent{0x86, 1, KEYEVENTF_KEYUP, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "key-down 0x5b\nkey-up 0x86\n");
}

TEST(ChooseKeySink, NoneDropsEverything) {
    std::string error;
    std::unique_ptr<KeySink> sink(choose_key_sink("none", error));
    ASSERT_NE(sink, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    sink->key(KeyEvent{VK_RIGHT, 1, 0, 0, 0});
    sink->ending();
    sink->ended();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ChooseKeySink, UinputWithoutTheDeviceFails) {
    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "/dev/uinput exists here";
    std::string error;
    EXPECT_EQ(choose_key_sink("uinput", error), nullptr);
    EXPECT_NE(error.find("uinput"), std::string::npos) << error;
}

TEST(ChooseKeySink, XtestWithoutDisplayFails) {
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    std::string error;
    EXPECT_EQ(choose_key_sink("xtest", error), nullptr);
    EXPECT_FALSE(error.empty());
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

// With neither uinput nor X, auto prints, and says why in one line.
TEST(ChooseKeySink, AutoFallsBackToPrint) {
    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "/dev/uinput exists here";
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    std::string error;
    testing::internal::CaptureStderr();
    std::unique_ptr<KeySink> sink(choose_key_sink("auto", error));
    std::string err = testing::internal::GetCapturedStderr();
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
    EXPECT_NE(dynamic_cast<PrintSink*>(sink.get()), nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("corvane: keys: ", 0), 0u) << err;
    EXPECT_NE(err.find("uinput"), std::string::npos) << err;
    EXPECT_NE(err.find("printing key events on standard output"), std::string::npos) << err;
}

} // namespace
} // namespace platform
