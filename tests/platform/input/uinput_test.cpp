// The uinput sink. /dev/uinput is missing on the build machines: the tests that need the
// device skip there, the description and the failure are tested everywhere.
#include "backends/keys/hardware_buttons.h"
#include "input/held_keys.h"
#include "backends/keys/key_table.h"
#include "backends/keys/uinput_sink.h"

#include <gtest/gtest.h>
#include <libevdev/libevdev.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

bool uinput_usable() {
    int fd = open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(UinputKeyboard, DescriptionEnablesEveryMappedKey) {
    libevdev* dev = make_keyboard_description();
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(libevdev_has_event_type(dev, EV_KEY));
    EXPECT_TRUE(libevdev_has_event_type(dev, EV_SYN));
    for (const KeyMapping& m : key_table()) {
        EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, m.linux_code)) << m.linux_name;
    }
    EXPECT_FALSE(libevdev_has_event_type(dev, EV_REL)); // a keyboard, nothing else
    libevdev_free(dev);
}

TEST(UinputKeyboard, MissingDeviceFailsInOneLine) {
    if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "/dev/uinput exists here";
    std::string error;
    EXPECT_EQ(make_uinput_sink(error), nullptr);
    EXPECT_EQ(error, "cannot use /dev/uinput: No such file or directory");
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
        libevdev* dev = nullptr;
        if (libevdev_new_from_fd(fd, &dev) == 0) {
            bool ours = std::strcmp(libevdev_get_name(dev), "Corvane game pad keys") == 0;
            libevdev_free(dev);
            if (ours) {
                found = fd;
                break;
            }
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
