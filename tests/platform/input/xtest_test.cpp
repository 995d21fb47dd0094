// The XTest sink against a private Xvfb, seen by a second X client with the input focus.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "input/hardware_buttons.h"
#include "input/held_keys.h"
#include "input/key_table.h"
#include "input/xtest_sink.h"
#include "../scoped_env.h"
#include "xvfb.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace platform {
namespace {

using testing_x::FocusedWindow;
using testing_x::KeyPressed;
using testing_x::Xvfb;

class XTestSinkTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new Xvfb(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!server_->ok()) GTEST_SKIP() << server_->error();
        window_ = std::make_unique<FocusedWindow>(server_->display());
        ASSERT_TRUE(window_->ok()) << "no focused window on " << server_->display();
        std::string error;
        sink_ = make_xtest_sink(server_->display().c_str(), error);
        ASSERT_NE(sink_, nullptr) << error;
    }

    // Expects the next key event the window gets.
    void expect_key(bool press, KeySym keysym) {
        std::optional<KeyPressed> k = window_->next_key();
        ASSERT_TRUE(k.has_value()) << "no key event for keysym " << keysym;
        EXPECT_EQ(k->press, press);
        EXPECT_EQ(k->keysym, keysym) << "key code " << k->keycode;
    }

    // A key everything before it must have come ahead of: nothing else arrived in between.
    void expect_only_sentinel_follows() {
        keybd_event(VK_F1, 1, 0, 0);
        keybd_event(VK_F1, 1, KEYEVENTF_KEYUP, 0);
        expect_key(true, XK_F1);
        expect_key(false, XK_F1);
    }

    static Xvfb* server_;
    std::unique_ptr<FocusedWindow> window_;
    std::unique_ptr<KeySink> sink_;
};

Xvfb* XTestSinkTest::server_ = nullptr;

TEST_F(XTestSinkTest, RightReachesAnotherClient) {
    HardwareButtonFilter filter(*sink_);
    ScopedKeySink use(filter);
    keybd_event(VK_RIGHT, 1, 0, 0);
    keybd_event(VK_RIGHT, 1, KEYEVENTF_KEYUP, 0);
    expect_key(true, XK_Right);
    expect_key(false, XK_Right);
    EXPECT_FALSE(window_->any_key_down());
}

TEST_F(XTestSinkTest, HardwareButtonPairIsOneKeyWithNoModifier) {
    HardwareButtonFilter filter(*sink_);
    ScopedKeySink use(filter);
    keybd_event(VK_LWIN, 1, 0, 0);
    keybd_event(0x86, 1, 0, 0);
    keybd_event(0x86, 1, KEYEVENTF_KEYUP, 0);
    std::optional<KeyPressed> press = window_->next_key();
    ASSERT_TRUE(press.has_value());
    EXPECT_TRUE(press->press);
    EXPECT_EQ(press->keysym, XF86XK_Launch1);
    EXPECT_EQ(press->state & Mod4Mask, 0u) << "Super was down";
    expect_key(false, XF86XK_Launch1);
    expect_only_sentinel_follows();
    EXPECT_FALSE(window_->any_key_down());
}

TEST_F(XTestSinkTest, UnmappedCodeIsDroppedWithOneWarning) {
    ScopedKeySink use(*sink_);
    forget_dropped_key_warnings();
    testing::internal::CaptureStderr();
    keybd_event(0xE9, 1, 0, 0);
    keybd_event(0xE9, 1, KEYEVENTF_KEYUP, 0);
    keybd_event(0xE9, 1, 0, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "corvane: keys: key code 0xe9 has no Linux key; its events are dropped\n");
    expect_only_sentinel_follows();
}

TEST_F(XTestSinkTest, HeldKeysAreReleasedAtTheEnd) {
    {
        HardwareButtonFilter filter(*sink_);
        ScopedKeySink use(filter);
        HeldKeys keys; // as keybd_event keeps them, without ending this process's keys
        keys.pass(filter, KeyEvent{VK_RIGHT, 1, 0, 0, 0});
        keys.pass(filter, KeyEvent{VK_LWIN, 1, 0, 0, 0});
        keys.pass(filter, KeyEvent{0x86, 1, 0, 0, 0});
        expect_key(true, XK_Right);
        expect_key(true, XF86XK_Launch1);
        EXPECT_TRUE(window_->any_key_down());
        keys.end(filter, 0);
        // The server has carried the releases out when the end returns.
        EXPECT_FALSE(window_->any_key_down());
        expect_key(false, XF86XK_Launch1); // the last pressed first
        expect_key(false, XK_Right);
        // Nothing is held any more: a late key-up sends nothing.
        filter.key(KeyEvent{VK_RIGHT, 1, KEYEVENTF_KEYUP, 0, 0});
        expect_only_sentinel_follows();
    }
    // Going away releases too.
    sink_->key(KeyEvent{VK_DOWN, 1, 0, 0, 0});
    expect_key(true, XK_Down);
    sink_.reset();
    expect_key(false, XK_Down);
    EXPECT_FALSE(window_->any_key_down());
}

// Every mapped code reaches the server, at the key the uinput keyboard would have pressed
// (Xvfb numbers its keys as evdev does: Linux code + 8).
TEST_F(XTestSinkTest, EveryMappedCodeIsTheSameKeyAsOnUinput) {
    for (const KeyMapping& m : key_table()) {
        sink_->key(KeyEvent{m.vk, 1, 0, 0, 0});
        sink_->key(KeyEvent{m.vk, 1, KEYEVENTF_KEYUP, 0, 0});
        std::optional<KeyPressed> press = window_->next_key();
        std::optional<KeyPressed> release = window_->next_key();
        ASSERT_TRUE(press && release) << m.linux_name;
        EXPECT_TRUE(press->press && !release->press) << m.linux_name;
        EXPECT_EQ(press->keycode, m.linux_code + 8u) << m.linux_name;
        EXPECT_EQ(release->keycode, press->keycode) << m.linux_name;
    }
    EXPECT_FALSE(window_->any_key_down());
}

TEST_F(XTestSinkTest, ChooseXtestAndAutoUseDisplay) {
    // Back to what it was when the test ends, passed or not: later tests must not find the
    // private server, which is gone by then.
    ScopedEnv display("DISPLAY", server_->display().c_str());
    for (const char* mode : {"xtest", "auto"}) {
        std::string error;
        testing::internal::CaptureStderr();
        std::unique_ptr<KeySink> sink(choose_key_sink(mode, error));
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(sink, nullptr) << mode << ": " << error;
        if (std::string(mode) == "auto") {
            if (access("/dev/uinput", F_OK) == 0) continue; // auto took uinput here
            EXPECT_NE(err.find("sending keys through XTest on " + server_->display()),
                      std::string::npos)
                << err;
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_NE(dynamic_cast<HardwareButtonFilter*>(sink.get()), nullptr) << mode;
        sink->key(KeyEvent{VK_UP, 1, 0, 0, 0});
        sink->key(KeyEvent{VK_UP, 1, KEYEVENTF_KEYUP, 0, 0});
        expect_key(true, XK_Up);
        expect_key(false, XK_Up);
    }
}

TEST(XTestSink, MissingDisplayFailsInOneLine) {
    std::string error;
    EXPECT_EQ(make_xtest_sink(":9999", error), nullptr);
    EXPECT_EQ(error, "cannot open X display ':9999'");
}

} // namespace
} // namespace platform
