// A tty port whose device went away, through the platform's calls alone: while the device is
// gone every read waits out its time-out and returns nothing; once the port's path leads to a
// serial device again, the next read takes it up with the settings and lines the program set.
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "kernel/clock.h"
#include "pad_on_pty.h"
#include "support/pty.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using platform::clock_us;
using testing_support::PortLink;
// A bare pty: the test plays the pad by hand on its master.
using testing_support::Pty;

clock_us Now() {
    return platform::real_clock().now_us();
}

// Whether a descriptor of this process still holds the device `dev` (a pty slave's node, gone
// from /dev/pts once its master closed, is named by its device number).
bool HeldByThisProcess(dev_t dev) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        struct stat st;
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == dev)
            return true;
    }
    return false;
}

dev_t DeviceOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_rdev;
}

class Reattach : public ::testing::Test {
  protected:
    // Opens "COM1:" on `path` with the pad's line settings and a 300 ms total read time-out.
    // `as_device`: a pty that hangs up is let go of, as an adapter that is pulled out is.
    void Open(const std::string& path, bool as_device = false) {
        tty = std::make_unique<platform::TtySerialBackend>(path);
        tty->set_keep_hung_up_ptys(!as_device);
        use = std::make_unique<platform::ScopedSerialBackend>(tty.get());
        port = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        DCB dcb = {};
        dcb.DCBlength = sizeof dcb;
        GetCommState(port, &dcb);
        dcb.BaudRate = 1200;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        SetCommState(port, &dcb);
        COMMTIMEOUTS t = {100, 0, 300, 0, 0};
        SetCommTimeouts(port, &t);
        EscapeCommFunction(port, SETRTS);
        EscapeCommFunction(port, SETDTR);
    }
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
    // One read of up to 4 bytes: what it got, and how long it took.
    std::string Read(clock_us* took = nullptr) {
        BYTE b[4];
        DWORD n = 0;
        clock_us start = Now();
        ReadFile(port, b, sizeof b, &n, NULL);
        if (took) *took = Now() - start;
        return std::string(reinterpret_cast<char*>(b), n);
    }

    std::unique_ptr<platform::TtySerialBackend> tty;
    std::unique_ptr<platform::ScopedSerialBackend> use;
    HANDLE port = INVALID_HANDLE_VALUE;
};

// Run twice: holding the pty slave that hung up (what a port on a pty does), and letting go of
// it as of an adapter that was pulled out, which the kernel must be able to free so that the
// adapter comes back under its old name.
class ReattachAs : public Reattach, public ::testing::WithParamInterface<bool> {};

TEST_P(ReattachAs, ThePortTakesUpTheDeviceThatComesBackUnderItsName) {
    const bool as_device = GetParam();
    PortLink link;
    auto first = std::make_unique<Pty>();
    link.PointAt(first->path);
    const dev_t first_device = DeviceOf(first->path);
    Open(link.Path(), as_device);
    ASSERT_EQ(::write(first->master, "\xC0\x80\x80\x80", 4), 4);
    EXPECT_EQ(Read(), std::string("\xC0\x80\x80\x80", 4));

    link.PointNowhere();
    first.reset(); // pulled out
    for (int i = 0; i < 2; i++) {
        clock_us took;
        EXPECT_EQ(Read(&took), "");
        EXPECT_GE(took, 300'000) << "a read on a device that has gone waits out its time-out";
    }
    EXPECT_EQ(HeldByThisProcess(first_device), !as_device);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(port, " E5E5", 5, &written, NULL))
        << "bytes for a device that has gone are not taken as sent";
    EXPECT_FALSE(EscapeCommFunction(port, SETDTR)) << "a device that has gone has no lines";

    Pty second;
    link.PointAt(second.path);
    EXPECT_EQ(Read(), "") << "the read that takes the device up starts on an empty queue";
    ASSERT_EQ(::write(second.master, "\xC0\xA1\x80\x80", 4), 4);
    EXPECT_EQ(Read(), std::string("\xC0\xA1\x80\x80", 4));
    EXPECT_TRUE(WriteFile(port, " E5E5", 5, &written, NULL));
    EXPECT_EQ(second.received(500), " E5E5");

    // The settings the program made hold on the new device: raw, 1200 baud, no echo.
    int slave = ::open(second.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B1200));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    ::close(slave);
    // And it is held exclusively again: another program cannot have it.
    platform::TtySerialBackend other(link.Path());
    DWORD error = 0;
    EXPECT_EQ(other.open(error), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pty, ReattachAs, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LetGo" : "Held"; });

// What makes taking a device up again safe on a pty: while the port holds the slave that hung
// up, its number is not handed to anybody else's new terminal, so the port's path cannot come
// back as somebody's shell.
TEST_F(Reattach, APtySlaveNumberStaysTakenWhileThePortHoldsIt) {
    auto first = std::make_unique<Pty>();
    const std::string path = first->path;
    Open(path);
    first.reset();
    EXPECT_EQ(Read(), "");
    std::vector<std::unique_ptr<Pty>> taken;
    for (int i = 0; i < 8; i++) {
        taken.push_back(std::make_unique<Pty>());
        EXPECT_NE(taken.back()->path, path);
    }
    EXPECT_EQ(Read(), "");
}

} // namespace
