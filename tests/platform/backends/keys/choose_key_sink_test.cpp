/*
 * Asks keys_family for a key sink by name and checks both halves of the answer, the backend and
 * the error text. A choice that works gives a backend, and one that fails gives a null backend and
 * an error starting with "keys: ". Two tests unset DISPLAY, which belongs to the whole process, so
 * they put it back for the tests that run after them.
 */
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

TEST(ChooseKeySink, PrintShowsTheRawEvents) {
    auto made = keys_family.choose("print");
    ASSERT_NE(dynamic_cast<PrintSink*>(made.backend.get()), nullptr);
    EXPECT_EQ(made.error, "");
    KeySink* sink = made.backend.get();
    testing::internal::CaptureStdout();
    // The VK_LWIN is printed at once, not held back to see whether a button code follows: no
    // HardwareButtonFilter sits in front of the chosen sink.
    sink->key(KeyEvent{VK_LWIN, 1, 0, 0, 0});
    sink->key(KeyEvent{0x86, 1, KEYEVENTF_KEYUP, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "key-down 0x5b\nkey-up 0x86\n");
}

TEST(ChooseKeySink, NoneDropsEverything) {
    std::unique_ptr<KeySink> sink = keys_family.choose("none").backend;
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
    auto made = keys_family.choose("uinput");
    EXPECT_EQ(made.backend, nullptr);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(made.error.rfind("keys: ", 0), 0u) << made.error;
    EXPECT_NE(made.error.find("uinput"), std::string::npos) << made.error;
}

TEST(ChooseKeySink, XtestWithoutDisplayFails) {
    const char* saved = std::getenv("DISPLAY");
    // The value is copied because unsetenv may invalidate the pointer from getenv. Afterwards
    // saved is only compared with null, which tells an unset DISPLAY from an empty one.
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    auto made = keys_family.choose("xtest");
    EXPECT_EQ(made.backend, nullptr);
    EXPECT_EQ(made.error.rfind("keys: ", 0), 0u) << made.error;
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

// With neither uinput nor X, auto prints, and says why in one line.
TEST(ChooseKeySink, AutoFallsBackToPrint) {
    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "/dev/uinput exists here";
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    auto made = keys_family.choose("auto");
    std::string err = testing::internal::GetCapturedStderr();
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
    EXPECT_NE(dynamic_cast<PrintSink*>(made.backend.get()), nullptr);
    // Falling back counts as success: the reason goes to standard error and the error text stays
    // empty.
    EXPECT_EQ(made.error, "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("corvane: keys: ", 0), 0u) << err;
    EXPECT_NE(err.find("uinput"), std::string::npos) << err;
    EXPECT_NE(err.find("printing key events on standard output"), std::string::npos) << err;
}

} // namespace
} // namespace platform
