// OpenPort on a real pseudo-terminal: a port another program holds, and a missing device.
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "support/process.h"
#include "support/pty.h"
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

using testing_support::Pty;

// The line as OpenPort leaves it, read back from the kernel rather than from the port's record:
// 1200 baud both ways, 8 data bits, no parity, one stop bit; raw (no line editing, echo,
// signals, or translation either way; a read returns what is there); the receiver on, the modem
// status lines ignored, no flow control, DTR dropped when the port closes; and DTR and RTS off
// until the probe powers the pad (a pty has no modem lines: the port's own word for them).
TEST(OpenPortOnTty, SetsTheLineTo1200Baud8N1RawWithBothLinesLow) {
    Pty pty;
    platform::TtySerialBackend tty(pty.path);
    platform::ScopedSerialBackend use(&tty);
    HANDLE port = OpenPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    termios t{};
    ASSERT_EQ(tcgetattr(pty.master, &t), 0); // a pty's master reads back its slave's settings
    EXPECT_EQ(cfgetispeed(&t), speed_t(B1200));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B1200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CMSPAR | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), tcflag_t(CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK | ISTRIP | ICRNL | INLCR | IGNCR | BRKINT | PARMRK |
                           IGNBRK),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.fDtrControl, DWORD(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, DWORD(RTS_CONTROL_DISABLE));
    CloseHandle(port);
}

TEST(OpenPortOnTty, APortHeldByAnotherProgramGivesInvalidHandleAndChangesNothing) {
    Pty pty;
    const std::string& path = pty.path;

    // The other program: holds the port until its input closes.
    testing_support::Process holder(PORT_HOLDER, {path});
    ASSERT_EQ(holder.line(), "held");
    // The holder's port has bytes waiting and 1200 baud set.
    ASSERT_TRUE(pty.write("\xC0\x80\x80"));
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
    EXPECT_EQ(holder.finish(), 0);
    HANDLE port = OpenPort();
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

TEST(OpenPortOnTty, AMissingDeviceGivesInvalidHandle) {
    platform::TtySerialBackend tty("/dev/corvane-missing-device");
    platform::ScopedSerialBackend use(&tty);
    EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
}

} // namespace
