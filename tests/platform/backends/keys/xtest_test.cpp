// The XTest sink against a private Xvfb, seen by a second X client with the input focus.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) clash with it

#include "backends/keys/hardware_buttons.h"
#include "input/held_keys.h"
#include "backends/keys/key_table.h"
#include "backends/keys/print_sink.h"
#include "backends/keys/uinput_sink.h"
#include "backends/keys/x11_library.h"
#include "backends/keys/xtest_sink.h"
#include "../../scoped_env.h"
#include "support/xvfb.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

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

// What X programs get for each code where it is not the key table's keysym: the usual keymap
// has another symbol on the Linux key (uinput presses the same key). README.md shows these.
const std::pair<BYTE, KeySym> kOtherKeysyms[] = {
    {0x6C, XK_KP_Decimal},     {0x7C, XF86XK_Tools},        {0x7D, XF86XK_Launch5},
    {0x7E, XF86XK_Launch6},    {0x7F, XF86XK_Launch7},      {0x80, XF86XK_Launch8},
    {0x81, XF86XK_Launch9},    {0x83, XF86XK_AudioMicMute}, {0x84, XF86XK_TouchpadToggle},
    {0x85, XF86XK_TouchpadOn},
};

// Every mapped code reaches the server at the key the uinput keyboard would have pressed
// (Xvfb numbers its keys as evdev does: Linux code + 8), and another client with a keysym:
// the table's own (unshifted, or shifted for the numeric pad's digits), or the keymap's for
// the codes above.
TEST_F(XTestSinkTest, EveryMappedCodeIsTheSameKeyAsOnUinputWithAKeysym) {
    for (const KeyMapping& m : key_table()) {
        sink_->key(KeyEvent{m.vk, 1, 0, 0, 0});
        sink_->key(KeyEvent{m.vk, 1, KEYEVENTF_KEYUP, 0, 0});
        std::optional<KeyPressed> press = window_->next_key();
        std::optional<KeyPressed> release = window_->next_key();
        ASSERT_TRUE(press && release) << m.linux_name;
        EXPECT_TRUE(press->press && !release->press) << m.linux_name;
        EXPECT_EQ(press->keycode, m.linux_code + 8u) << m.linux_name;
        EXPECT_EQ(release->keycode, press->keycode) << m.linux_name;
        auto other = std::find_if(std::begin(kOtherKeysyms), std::end(kOtherKeysyms),
                                  [&](const auto& o) { return o.first == m.vk; });
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", m.vk);
        EXPECT_NE(press->keysym, static_cast<KeySym>(NoSymbol)) << code;
        if (other != std::end(kOtherKeysyms)) {
            EXPECT_EQ(press->keysym, other->second) << code;
        } else {
            EXPECT_TRUE(press->keysym == m.keysym || press->shifted == m.keysym)
                << code << " " << keysym_name(m) << " came as " << press->keysym;
        }
        EXPECT_EQ(release->keysym, press->keysym) << code;
    }
    EXPECT_FALSE(window_->any_key_down());
}

// The whole core keymap, as a client reads it from the server.
std::vector<KeySym> keymap_of(Display* display) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<KeySym> map(syms, syms + (max - min + 1) * per);
    XFree(syms);
    return map;
}

// The codes whose keysyms the usual keymap has on no key: bound for the run, on their own
// Linux keys; released at the end with their keysyms, and only then unbound.
TEST_F(XTestSinkTest, BindingsCarryTheKeyUpsAtTheEndAndAreUndoneAfter) {
    sink_.reset(); // the fixture's sink has bound them already
    std::vector<KeySym> before = keymap_of(window_->display());
    std::string error;
    std::unique_ptr<KeySink> sink = make_xtest_sink(server_->display().c_str(), error);
    ASSERT_NE(sink, nullptr) << error;
    std::vector<KeySym> during = keymap_of(window_->display());
    EXPECT_NE(during, before);
    {
        HardwareButtonFilter filter(*sink);
        HeldKeys keys; // as keybd_event keeps them
        for (BYTE vk : {0xC9, 0xCA, 0xCF}) {
            keys.pass(filter, KeyEvent{VK_LWIN, 1, 0, 0, 0});
            keys.pass(filter, KeyEvent{vk, 1, 0, 0, 0});
        }
        for (auto [keycode, keysym] :
             {std::pair{KEY_F19, XK_F19}, {KEY_F24, XK_F24}, {KEY_KPJPCOMMA, XK_KP_Separator}}) {
            std::optional<KeyPressed> k = window_->next_key();
            ASSERT_TRUE(k.has_value());
            EXPECT_TRUE(k->press);
            EXPECT_EQ(k->keycode, keycode + 8u) << "the same key as on uinput";
            EXPECT_EQ(k->keysym, keysym) << "key code " << k->keycode;
        }
        keys.end(filter, 0);
        expect_key(false, XK_KP_Separator); // the last pressed first
        expect_key(false, XK_F24);
        expect_key(false, XK_F19);
        EXPECT_FALSE(window_->any_key_down());
    }
    EXPECT_EQ(keymap_of(window_->display()), before);
    sink.reset();
    EXPECT_EQ(keymap_of(window_->display()), before);
}

// A keymap change by another client (a layout switch) that wipes a binding out: the next
// key-down binds again.
TEST_F(XTestSinkTest, ABindingWipedOutIsMadeAgain) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(window_->display(), KEY_F19 + 8, 1, &none, 1);
    XSync(window_->display(), False);
    ScopedKeySink use(*sink_);
    keybd_event(0xC9, 1, 0, 0);
    keybd_event(0xC9, 1, KEYEVENTF_KEYUP, 0);
    expect_key(true, XK_F19);
    expect_key(false, XK_F19);
}

// Another client's symbol on a key we bound stays where it is at the end.
TEST_F(XTestSinkTest, TheEndLeavesAnotherClientsSymbolAlone) {
    KeySym mine = XK_F20;
    XChangeKeyboardMapping(window_->display(), KEY_F24 + 8, 1, &mine, 1);
    XSync(window_->display(), False);
    sink_->ended();
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(window_->display(), KEY_F24 + 8, 1, &per);
    ASSERT_NE(syms, nullptr);
    EXPECT_EQ(syms[0], static_cast<KeySym>(XK_F20));
    XFree(syms);
    KeySym none = NoSymbol; // the keymap as it was, for the tests that follow
    XChangeKeyboardMapping(window_->display(), KEY_F24 + 8, 1, &none, 1);
    XSync(window_->display(), False);
}

TEST_F(XTestSinkTest, ChooseXtestAndAutoUseDisplay) {
    // Back to what it was when the test ends, passed or not: later tests must not find the
    // private server, which is gone by then.
    ScopedEnv display("DISPLAY", server_->display().c_str());
    const std::string wayland_warning = " (a Wayland session: only X programs, under XWayland, "
                                        "get the keys; native Wayland windows do not)";
    struct {
        const char* mode;
        const char* wayland_display;
    } cases[] = {{"xtest", nullptr},
                 {"xtest", "wayland-0"},
                 {"auto", nullptr},
                 {"auto", "wayland-0"},
                 {"auto", ""}};
    for (const auto& c : cases) {
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
        std::string what =
            std::string(c.mode) + " with WAYLAND_DISPLAY " +
            (c.wayland_display ? "'" + std::string(c.wayland_display) + "'" : "unset");
        testing::internal::CaptureStderr();
        auto made = keys_family.choose(c.mode);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(made.backend, nullptr) << what << ": " << made.error;
        std::unique_ptr<KeySink> sink = std::move(made.backend);
        if (std::string(c.mode) == "auto") {
            std::string uinput_error;
            if (make_uinput_sink(uinput_error)) continue; // auto took uinput here
            bool warned = c.wayland_display && *c.wayland_display;
            EXPECT_EQ(err, "corvane: keys: " + uinput_error + "; sending keys through XTest on " +
                               server_->display() + (warned ? wayland_warning : "") + "\n")
                << what;
        } else {
            EXPECT_EQ(err, "") << what;
        }
        EXPECT_NE(dynamic_cast<HardwareButtonFilter*>(sink.get()), nullptr) << what;
        sink->key(KeyEvent{VK_UP, 1, 0, 0, 0});
        sink->key(KeyEvent{VK_UP, 1, KEYEVENTF_KEYUP, 0, 0});
        expect_key(true, XK_Up);
        expect_key(false, XK_Up);
    }
}

// Xlib and XTest are loaded when the sink is made: a file that cannot be loaded is named in
// one line, before any display is tried.
struct MissingLibrary {
    const char* name;
    X11LibraryFiles files;
    const char* missing;
};

void PrintTo(const MissingLibrary& c, std::ostream* os) {
    *os << c.name;
}

class XTestSinkLibrary : public testing::TestWithParam<MissingLibrary> {};

TEST_P(XTestSinkLibrary, AMissingFileIsNamedInOneLine) {
    std::string error;
    EXPECT_EQ(make_xtest_sink(":9999", GetParam().files, error), nullptr);
    std::string expected =
        std::string("XTest needs ") + GetParam().missing + ", which cannot be loaded: ";
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, XTestSinkLibrary,
    testing::Values(
        MissingLibrary{"Xtst", {"libX11.so.6", "libcorvane-missing-Xtst.so.6"},
                       "libcorvane-missing-Xtst.so.6"},
        MissingLibrary{"X11", {"libcorvane-missing-X11.so.6", "libXtst.so.6"},
                       "libcorvane-missing-X11.so.6"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that loads but lacks a function the sink calls is refused the same way.
TEST(XTestSinkLibraryFunctions, AFileWithoutTheFunctionsIsRefused) {
    std::string error;
    EXPECT_EQ(make_xtest_sink(":9999", X11LibraryFiles{"libX11.so.6", "libX11.so.6"}, error),
              nullptr);
    EXPECT_EQ(error, "XTest needs libX11.so.6, which cannot be loaded: it has no "
                     "XTestQueryExtension");
}

// The keys family's rows with an xtest row whose XTest file cannot be found: asked for by
// name it fails in one line that names the file; auto passes it over to print, saying why.
constexpr const char* kMissingXtst = "libcorvane-missing-Xtst.so.6";

const BackendRow<KeySink> kRowsWithoutXtst[] = {
    {"xtest", "XTest from a file that is not there", always_runs,
     [](const BackendOptions&) {
         std::string error;
         std::unique_ptr<KeySink> sink =
             make_xtest_sink(":9999", X11LibraryFiles{"libX11.so.6", kMissingXtst}, error);
         if (!sink) return Created<KeySink>::failed(error);
         return Created<KeySink>{std::move(sink), {}};
     }},
    {"print", "one line per key event on standard output", always_runs,
     [](const BackendOptions&) { return Created<KeySink>{std::make_unique<PrintSink>(), {}}; }},
};

// The keys family over those rows.
BackendFamilyOf<KeySink> keys_without_xtst() {
    BackendFamilyOf<KeySink> family = keys_family;
    family.rows = kRowsWithoutXtst;
    return family;
}

TEST(XTestRowWithoutItsLibrary, NamedItFailsInOneLine) {
    testing::internal::CaptureStderr();
    auto made = keys_without_xtst().choose("xtest");
    EXPECT_EQ(made.backend, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string expected = std::string("keys: XTest needs ") + kMissingXtst +
                           ", which cannot be loaded: " + kMissingXtst +
                           ": cannot open shared object file: No such file or directory";
    EXPECT_EQ(made.error, expected);
}

TEST(XTestRowWithoutItsLibrary, AutoFallsThroughToPrint) {
    testing::internal::CaptureStderr();
    auto made = keys_without_xtst().choose("auto");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(dynamic_cast<PrintSink*>(made.backend.get()), nullptr);
    EXPECT_EQ(made.error, "");
    EXPECT_EQ(err, std::string("corvane: keys: XTest needs ") + kMissingXtst +
                       ", which cannot be loaded: " + kMissingXtst +
                       ": cannot open shared object file: No such file or directory; "
                       "printing key events on standard output\n");
}

TEST(XTestSink, MissingDisplayFailsInOneLine) {
    std::string error;
    EXPECT_EQ(make_xtest_sink(":9999", error), nullptr);
    EXPECT_EQ(error, "cannot open X display ':9999'");
}

} // namespace
} // namespace platform
