// OpenPort on a real pseudo-terminal: a port another program holds, and a missing device.
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "child_process.h"
#include "serial_port.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(OpenPortOnTty, APortHeldByAnotherProgramGivesInvalidHandleAndChangesNothing) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    std::string path = ptsname(master);

    // The other program: holds the port until its input closes.
    testing_support::ChildProcess holder(PORT_HOLDER, {path});
    ASSERT_EQ(holder.Line(), "held");
    // The holder's port has bytes waiting and 1200 baud set.
    ASSERT_EQ(::write(master, "\xC0\x80\x80", 3), 3);
    int peek = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK); // root only; no lock
    ASSERT_GE(peek, 0);
    pollfd p{peek, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);

    platform::TtySerialBackend tty(path);
    platform::ScopedSerialBackend use(&tty);
    EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    int queued = -1;
    ioctl(peek, FIONREAD, &queued);
    EXPECT_EQ(queued, 3) << "the failed open flushed the holder's input";
    termios t{};
    ASSERT_EQ(tcgetattr(peek, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B1200));
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    ::close(peek);

    // Once the other program lets go, the port is ours.
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
    HANDLE port = OpenPort();
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
    ::close(master);
}

TEST(OpenPortOnTty, AMissingDeviceGivesInvalidHandle) {
    platform::TtySerialBackend tty("/dev/corvane-missing-device");
    platform::ScopedSerialBackend use(&tty);
    EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
}

} // namespace
