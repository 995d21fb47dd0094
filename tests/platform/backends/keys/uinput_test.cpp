// The uinput sink. The system calls go to a stand-in for the kernel's uinput
// (support/fake_uinput.h), which records what the kernel would have been told and refuses what
// it would refuse; /dev/uinput itself is missing on the build machines, so the test of the real
// device skips there.
#include "backends/keys/hardware_buttons.h"
#include "backends/keys/key_table.h"
#include "backends/keys/uinput_sink.h"
#include "input/held_keys.h"
#include "kernel/clock.h"

#include "support/case_text.h"
#include "support/fake_uinput.h"

#include <gtest/gtest.h>

#include <linux/input.h>
#include <linux/uinput.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace platform {
namespace {

const UinputCalls& kFakeCalls = FakeUinput::calls();

// "+KEY_RIGHT" / "-KEY_RIGHT" for each key event; "!" for an event that is not followed by
// its SYN_REPORT or a SYN_REPORT that follows no key event.
std::vector<std::string> key_events(const std::vector<input_event>& events) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const input_event& e = events[i];
        bool synced = i + 1 < events.size() && events[i + 1].type == EV_SYN &&
                      events[i + 1].code == SYN_REPORT && events[i + 1].value == 0;
        if (e.type != EV_KEY || !synced) {
            out.push_back("!");
            continue;
        }
        std::string name = std::to_string(e.code);
        for (const KeyMapping& m : key_table()) {
            if (m.linux_code == e.code) name = m.linux_name;
        }
        out.push_back((e.value ? "+" : "-") + name);
        ++i; // its SYN_REPORT
    }
    return out;
}

// The hardware-button filter's window never runs out between a VK_LWIN and its button: time
// moves only while this thread waits too (FakeUinputRun).
class UinputSinkTest : public testing::Test, public FakeUinputRun {
  protected:
    std::unique_ptr<KeySink> make() {
        std::unique_ptr<KeySink> sink = made_by(make_uinput_sink);
        EXPECT_EQ(error, "");
        return sink;
    }
};

TEST_F(UinputSinkTest, CreatesOneKeyboardWithEveryKeyOfTheTable) {
    clock_us start = clock.now_us();
    std::unique_ptr<KeySink> sink = make();
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(kernel.made(), "/dev/uinput write-only close-on-exec, created: 'Corvane game pad "
                             "keys' bus 0x06 vendor 0x0000 product 0x0000 version 1, 0 "
                             "force-feedback effects");
    EXPECT_EQ(kernel.ev_bits, (std::set<unsigned>{EV_SYN, EV_KEY})); // a keyboard, no more
    std::set<unsigned> table_keys;
    for (const KeyMapping& m : key_table())
        table_keys.insert(m.linux_code);
    EXPECT_EQ(kernel.key_bits, table_keys);
    // The desktop has had its time to open the device before the first event.
    EXPECT_GE(clock.now_us() - start, 200'000);
    EXPECT_TRUE(kernel.events.empty());

    sink.reset();
    EXPECT_TRUE(kernel.destroyed);
    EXPECT_FALSE(kernel.is_open);
    EXPECT_TRUE(kernel.refused.empty()) << testing::PrintToString(kernel.refused);
}

struct Case {
    const char* name;
    const char* in;  // +XX key-down, -XX key-up of a code, E the process end
    const char* out; // +KEY_... / -KEY_... as the kernel gets them, each with its SYN_REPORT
};

const Case kCases[] = {
    {"a tap", "+27 -27", "+KEY_RIGHT -KEY_RIGHT"},
    {"a hardware button has no super", "+5b +86 -86", "+KEY_PROG1 -KEY_PROG1"},
    {"held keys are released at the end, the last first", "+27 +5b +c9 E",
     "+KEY_RIGHT +KEY_F19 -KEY_F19 -KEY_RIGHT"},
    {"codes that share a key", "+c9 -c9 +82 -82", "+KEY_F19 -KEY_F19 +KEY_F19 -KEY_F19"},
    {"an unmapped code sends nothing", "+e9 -e9 +0d", "+KEY_ENTER"},
    {"nothing after the end", "+0d E +27", "+KEY_ENTER -KEY_ENTER"},
};

class UinputEvents : public UinputSinkTest, public testing::WithParamInterface<Case> {};

TEST_P(UinputEvents, AsTheKernelGetsThem) {
    const Case& c = GetParam();
    std::unique_ptr<KeySink> sink = make();
    ASSERT_NE(sink, nullptr);
    testing::internal::CaptureStderr();
    {
        HardwareButtonFilter filter(*sink); // as the start-up code puts it in front
        HeldKeys keys;                      // as keybd_event keeps them
        for (const std::string& t : split(c.in)) {
            if (t == "E") {
                keys.end(filter, now_us());
                continue;
            }
            unsigned value = 0;
            ASSERT_EQ(std::sscanf(t.c_str() + 1, "%x", &value), 1) << t;
            keys.pass(filter, KeyEvent{static_cast<BYTE>(value), 1,
                                       t[0] == '-' ? KEYEVENTF_KEYUP : 0u, 0, now_us()});
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(key_events(kernel.events), split(c.out));
    for (const input_event& e : kernel.events)
        EXPECT_NE(e.code, KEY_LEFTMETA) << "Super went to the kernel";
    EXPECT_TRUE(kernel.refused.empty()) << testing::PrintToString(kernel.refused);
}

INSTANTIATE_TEST_SUITE_P(Sequences, UinputEvents, testing::ValuesIn(kCases),
                         case_name<testing::TestParamInfo<Case>>);

TEST_F(UinputSinkTest, AFailedWriteIsSaidOnce) {
    std::unique_ptr<KeySink> sink = make();
    ASSERT_NE(sink, nullptr);
    kernel.write_errno = ENODEV;
    testing::internal::CaptureStderr();
    sink->key(KeyEvent{VK_RIGHT, 1, 0, 0, 0});
    sink->key(KeyEvent{VK_RIGHT, 1, KEYEVENTF_KEYUP, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: keys: writing to the uinput device failed: No such device\n");
    EXPECT_TRUE(kernel.events.empty());
}

// The open fails as it does without the module (ENOENT) or without the udev rule (EACCES): one
// line that says what to do.
TEST_F(UinputSinkTest, AnOpenThatFailsSaysWhatToDo) {
    for (int err : {ENOENT, EACCES}) {
        kernel.open_errno = err;
        std::string error;
        EXPECT_EQ(make_uinput_sink(error, kFakeCalls), nullptr);
        EXPECT_EQ(error, std::string("cannot use /dev/uinput: ") + std::strerror(err) +
                             " (load the uinput module (sudo modprobe uinput) and install the "
                             "udev rule 60-corvane.rules from packaging/ in /etc/udev/rules.d)");
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// A kernel that refuses the device: the request is named, and the device node is closed.
TEST_F(UinputSinkTest, ARefusedCreationIsAnErrorAndClosesTheNode) {
    kernel.created = true; // the fake then refuses every capability, as after a creation
    std::string error;
    EXPECT_EQ(make_uinput_sink(error, kFakeCalls), nullptr);
    EXPECT_EQ(error, "cannot create the uinput keyboard: UI_SET_EVBIT: Invalid argument");
    EXPECT_FALSE(kernel.is_open);
}

// --- The real device, where there is one -------------------------------------------------------

bool uinput_usable() {
    int fd = open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(UinputKeyboard, MissingDeviceFailsInOneLine) {
    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "/dev/uinput exists here";
    std::string error;
    EXPECT_EQ(make_uinput_sink(error), nullptr);
    EXPECT_EQ(error.rfind("cannot use /dev/uinput: No such file or directory (load the uinput "
                          "module (sudo modprobe uinput)",
                          0),
              0u)
        << error;
}

// Opens the event node of our virtual keyboard for reading, or returns -1.
int open_our_keyboard() {
    DIR* dir = opendir("/dev/input");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "event", 5) != 0) continue;
        std::string path = std::string("/dev/input/") + e->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        char name[256] = {};
        if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0 &&
            std::strcmp(name, "Corvane game pad keys") == 0) {
            found = fd;
            break;
        }
        close(fd);
    }
    closedir(dir);
    return found;
}

// The next key event on fd ("+106" / "-106"), or "" after 2 s.
std::string next_key(int fd) {
    input_event ev;
    for (;;) {
        ssize_t n = read(fd, &ev, sizeof ev);
        if (n == sizeof ev) {
            if (ev.type == EV_KEY) return (ev.value ? "+" : "-") + std::to_string(ev.code);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return "";
    }
}

TEST(UinputKeyboard, KeysReachTheDevice) {
    if (!uinput_usable()) GTEST_SKIP() << "/dev/uinput cannot be opened here";
    std::string error;
    std::unique_ptr<KeySink> sink = make_uinput_sink(error);
    ASSERT_NE(sink, nullptr) << error;
    int fd = open_our_keyboard();
    if (fd < 0) GTEST_SKIP() << "the event node of the keyboard cannot be read here";
    HardwareButtonFilter filter(*sink);
    HeldKeys keys; // as keybd_event keeps them
    keys.pass(filter, KeyEvent{VK_RIGHT, 1, 0, 0, 0});
    keys.pass(filter, KeyEvent{VK_RIGHT, 1, KEYEVENTF_KEYUP, 0, 0});
    keys.pass(filter, KeyEvent{VK_LWIN, 1, 0, 0, 0});
    keys.pass(filter, KeyEvent{0x86, 1, 0, 0, 0});
    keys.end(filter, 0);
    EXPECT_EQ(next_key(fd), "+" + std::to_string(KEY_RIGHT));
    EXPECT_EQ(next_key(fd), "-" + std::to_string(KEY_RIGHT));
    EXPECT_EQ(next_key(fd), "+" + std::to_string(KEY_PROG1)); // no Super before it
    EXPECT_EQ(next_key(fd), "-" + std::to_string(KEY_PROG1)); // released at the end
    close(fd);
}

} // namespace
} // namespace platform
