// The serial calls beyond the read rule: names, access, exclusivity, the DCB kept as set, raw
// bytes, and waking a read from another thread (CloseHandle, PurgeComm) on both backends.
#include "comm/serial_backend.h"
#include "backends/serial/sim_backend.h"
#include "backends/serial/tty_backend.h"
#include "kernel/clock.h"
#include "participant_thread.h"
#include "support/pty.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::clock_us;
using testing_support::Pty;

HANDLE OpenCom1(DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileW(u"COM1:", access, 0, NULL, OPEN_EXISTING, 0, NULL);
}

// Opened with the pad's read time-outs: 100 ms interval, 1000 + n ms in all.
HANDLE OpenWithPadTimeouts() {
    // A failed open passes straight through as INVALID_HANDLE_VALUE, with no further call made on
    // it, so the caller has to check the result and close what it gets.
    HANDLE port = OpenCom1();
    // The fields are interval, per-byte multiplier and constant for reads, then multiplier and
    // constant for writes. A 4-byte read may take 4 * 1 + 1000 = 1004 ms in all. The 100 ms
    // interval only counts once a first byte has come, so a silent line runs the full 1004 ms. The
    // two zeros give writes no time-out.
    COMMTIMEOUTS t = {100, 1, 1000, 0, 0};
    if (port != INVALID_HANDLE_VALUE) SetCommTimeouts(port, &t);
    return port;
}

TEST(CreateFile, NoBackendMeansNoPort) {
    platform::ScopedSerialBackend none(nullptr);
    // Clears any error left by an earlier test, so that the code checked below can only come from
    // this open.
    SetLastError(0);
    EXPECT_EQ(OpenCom1(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(CreateFile, OnlyComOneOpensAndOnlyAsAnExistingDevice) {
    platform::SimSerialBackend sim;
    platform::ScopedSerialBackend use(&sim);
    EXPECT_EQ(CreateFileW(u"COM2:", GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // The colon is part of the name: "COM1" without it is refused. Only the failure is checked
    // here, not its error code.
    EXPECT_EQ(CreateFileW(u"COM1", GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(u"COM1:", GENERIC_READ, 0, NULL, CREATE_ALWAYS, 0, NULL),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // None of the refused opens may leave the simulated port taken, or the valid open that follows
    // would fail as a second one. That open also shows that the name matches in lower case.
    EXPECT_FALSE(sim.port_open());
    HANDLE h = CreateFileW(u"com1:", GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST(CreateFile, MissingDeviceFailsWithFileNotFound) {
    platform::TtySerialBackend tty("/dev/corvane-no-such-device");
    platform::ScopedSerialBackend use(&tty);
    EXPECT_EQ(OpenCom1(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(CreateFile, AFileThatIsNoTtyIsRefused) {
    // mkstemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/corvane-not-a-tty-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    platform::TtySerialBackend tty(path);
    platform::ScopedSerialBackend use(&tty);
    EXPECT_EQ(OpenCom1(), INVALID_HANDLE_VALUE);
    // The path exists here, so the error must differ from the ERROR_FILE_NOT_FOUND that a missing
    // device gives.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    unlink(path);
}

// Exclusivity and the handle rules, the same on both backends.
class EachBackend : public ::testing::TestWithParam<bool> {
  protected:
    // The parameter picks the backend: true installs the tty one on the pseudo-terminal, false the
    // simulated one. The pty and the sim object are built in either case, but only the installed
    // backend is reached by CreateFileW.
    void SetUp() override {
        if (GetParam()) {
            tty_ = std::make_unique<platform::TtySerialBackend>(pty_.path);
            use_ = std::make_unique<platform::ScopedSerialBackend>(tty_.get());
        } else {
            use_ = std::make_unique<platform::ScopedSerialBackend>(&sim_);
        }
    }
    // The order of these members matters. They are destroyed from the last to the first, so the
    // scope in use_ ends before the backend it points to goes, and the tty backend goes before its
    // pty.
    Pty pty_;
    platform::SimSerialBackend sim_;
    std::unique_ptr<platform::TtySerialBackend> tty_;
    std::unique_ptr<platform::ScopedSerialBackend> use_;
};

TEST_P(EachBackend, ASecondOpenFailsUntilTheFirstIsClosed) {
    HANDLE first = OpenCom1();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenCom1(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(first));
    HANDLE again = OpenCom1();
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_NE(again, first); // handle values are never reused
    CloseHandle(again);
}

TEST_P(EachBackend, AClosedHandleFailsEveryCall) {
    HANDLE h = OpenCom1();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(h));
    BYTE b[4];
    // The odd starting value shows that ReadFile sets the count to 0 even when it refuses the
    // handle; starting from 0 would prove nothing.
    DWORD n = 99;
    DCB dcb{};
    EXPECT_FALSE(ReadFile(h, b, 4, &n, NULL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(WriteFile(h, b, 4, &n, NULL));
    EXPECT_FALSE(PurgeComm(h, PURGE_RXCLEAR));
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_FALSE(EscapeCommFunction(h, SETDTR));
    EXPECT_FALSE(CloseHandle(h));
}

TEST_P(EachBackend, AccessRightsAreChecked) {
    HANDLE h = OpenCom1(GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE b[4] = {1, 2, 3, 4};
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(h, b, 4, &n, NULL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The port is exclusive, so the write-only handle must be closed before the read-only open can
    // succeed.
    CloseHandle(h);
    h = OpenCom1(GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(h, b, 4, &n, NULL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(h);
}

TEST_P(EachBackend, TheDcbReadsBackAsSetAndABadOneChangesNothing) {
    HANDLE h = OpenCom1();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    EXPECT_EQ(dcb.DCBlength, 28u);
    dcb.BaudRate = 1200;
    dcb.ByteSize = 7; // a pty forces 8 bits, yet the program sees what it set
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = 1;
    dcb.EvtChar = 0x7E;
    ASSERT_TRUE(SetCommState(h, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(h, &back));
    // The whole structure is compared, including fields such as EvtChar and fAbortOnError as well
    // as the 7 data bits the pty does not keep. A state rebuilt from the terminal's settings would
    // not pass; the DCB has to be remembered as given.
    EXPECT_EQ(std::memcmp(&back, &dcb, sizeof dcb), 0);

    // A copy that differs only in ByteSize, so the refusal can have no other cause. Reading the
    // state back afterwards must give the earlier DCB, with nothing of the bad one applied.
    DCB bad = dcb;
    bad.ByteSize = 9;
    EXPECT_FALSE(SetCommState(h, &bad));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(std::memcmp(&back, &dcb, sizeof dcb), 0);
    CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Comm, EachBackend, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "Tty" : "Sim");
                         });

class TtyPort : public ::testing::Test {
  protected:
    // The members are already built when this runs, so the backend is installed and the open lands
    // on this fixture's pty.
    void SetUp() override {
        port = OpenWithPadTimeouts();
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // A test that closes the port itself must set it to INVALID_HANDLE_VALUE, or it would be
        // closed a second time here. This runs before the members are destroyed, while the backend
        // still exists.
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
    Pty pty;
    platform::TtySerialBackend tty{pty.path};
    platform::ScopedSerialBackend use{&tty};
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(TtyPort, EveryByteValuePassesUnchangedBothWays) {
    // The full range includes bytes a terminal in its usual mode would translate or act on, such
    // as 0x0A, 0x0D, 0x03 and the flow control pair 0x11 and 0x13.
    std::vector<BYTE> all(256);
    for (int i = 0; i < 256; i++)
        all[i] = static_cast<BYTE>(i);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(port, all.data(), 256, &n, NULL));
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(pty.read_master(256), all);

    ASSERT_EQ(::write(pty.master, all.data(), 256), 256);
    std::vector<BYTE> got(256);
    ASSERT_TRUE(ReadFile(port, got.data(), 256, &n, NULL));
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(got, all);
}

TEST_F(TtyPort, PurgeDropsWhatIsQueued) {
    ASSERT_EQ(::write(pty.master, "abcd", 4), 4);
    // A second look at the slave's input queue, beside the port (root may open it).
    int peek = ::open(pty.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peek, 0);
    pollfd p{peek, POLLIN, 0};
    // Waits until the bytes have reached the slave's queue. Without this the purge could run too
    // early and the bytes arrive after it.
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    // Starts at -1 so that a failed ioctl is not taken for an empty queue.
    int queued = -1;
    ioctl(peek, FIONREAD, &queued);
    ::close(peek);
    EXPECT_EQ(queued, 0);
    BYTE b[4];
    DWORD n = 9;
    // An interval of MAXDWORD with both totals zero makes a read return at once with whatever is
    // queued, so the empty result is seen without waiting a second.
    COMMTIMEOUTS at_once = {MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(port, &at_once);
    ASSERT_TRUE(ReadFile(port, b, 4, &n, NULL));
    EXPECT_EQ(n, 0u);
}

TEST_F(TtyPort, WritesFailOnceTheFarEndHungUp) {
    pty.close();
    BYTE hello[5] = {0x20, 0x45, 0x35, 0x45, 0x35};
    DWORD n = 9;
    EXPECT_FALSE(WriteFile(port, hello, 5, &n, NULL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    EXPECT_EQ(n, 0u);
}

// Another thread closes or purges the port while a read waits on a silent line: the read
// ends at once instead of after its second.
struct WakeCase {
    bool close;
    BOOL ok;
    DWORD error;
};

class TtyWake : public TtyPort, public ::testing::WithParamInterface<WakeCase> {};

// Waits (at most timeout_ms) until condition() holds; whether it did.
bool WaitFor(const std::function<bool()>& condition, int timeout_ms) {
    // The clock counts microseconds, hence the factor of 1000: 5000 ms becomes 5,000,000. The
    // condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of 0.
    clock_us deadline = platform::real_clock().now_us() + timeout_ms * 1000;
    while (!condition()) {
        if (platform::real_clock().now_us() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_P(TtyWake, AnotherThreadEndsAWaitingRead) {
    const WakeCase& w = GetParam();
    clock_us acted = 0;
    bool waiting = false;
    std::thread other([&] {
        // Once the read below waits (it would wait 1004 ms); acts anyway after the limit, so
        // that the read ends.
        waiting = WaitFor([&] { return tty.reads_waiting() == 1; }, 5000);
        acted = platform::real_clock().now_us();
        if (w.close) {
            CloseHandle(port);
        } else {
            PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
        }
    });
    BYTE b[4];
    DWORD n = 9;
    BOOL ok = ReadFile(port, b, 4, &n, NULL);
    // Taken straight after the read, since later calls on this thread could change the last error.
    DWORD error = GetLastError();
    clock_us ended = platform::real_clock().now_us();
    // The join comes before the first ASSERT, because returning with the thread still joinable
    // would end the process. It also makes waiting and acted, written by the other thread, ready
    // to be read here.
    other.join();
    if (w.close) port = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(waiting) << "the read never waited";
    EXPECT_EQ(tty.reads_waiting(), 0);
    EXPECT_EQ(ok, w.ok);
    if (!ok) {
        EXPECT_EQ(error, w.error);
    }
    EXPECT_EQ(n, 0u);
    // 300 ms is far below the 1004 ms the read would take by itself, yet leaves room for a slow
    // scheduler.
    EXPECT_LT(ended - acted, 300'000) << "the read did not wake";
}

INSTANTIATE_TEST_SUITE_P(Tty, TtyWake,
                         ::testing::Values(WakeCase{true, FALSE, ERROR_OPERATION_ABORTED},
                                           WakeCase{false, TRUE, 0}),
                         [](const ::testing::TestParamInfo<WakeCase>& i) {
                             return std::string(i.param.close ? "Close" : "Purge");
                         });

// The same on the sim backend, on the virtual clock: the read ends exactly when the other
// thread acts.
class SimWake : public ::testing::TestWithParam<WakeCase> {};

TEST_P(SimWake, AnotherThreadEndsAWaitingRead) {
    const WakeCase& w = GetParam();
    platform::VirtualClock clock;
    platform::ScopedClock use_clock(clock);
    platform::SimSerialBackend sim;
    platform::ScopedSerialBackend use(&sim);
    HANDLE port = OpenWithPadTimeouts();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The reading thread joins the simulation before the other one starts, so that virtual time
    // takes account of both of them.
    platform::VirtualClock::Participant me(clock);
    testing_support::ParticipantThread other(clock, [&] {
        Sleep(250);
        if (w.close)
            CloseHandle(port);
        else
            PurgeComm(port, PURGE_RXCLEAR);
    });
    BYTE b[4];
    DWORD n = 9;
    clock_us start = clock.now_us();
    BOOL ok = ReadFile(port, b, 4, &n, NULL);
    DWORD error = GetLastError();
    // Virtual time permits an exact check: Sleep(250) ends at 250,000 us, well before the read's
    // own limit of 1,004,000 us, so only the other thread's call can have ended it.
    EXPECT_EQ(clock.now_us() - start, 250'000);
    EXPECT_EQ(ok, w.ok);
    if (!ok) {
        EXPECT_EQ(error, w.error);
    }
    // Joined before the close below, so that in the purge case the handle is not closed while the
    // other thread may still be inside PurgeComm.
    other.join();
    if (!w.close) CloseHandle(port);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimWake,
                         ::testing::Values(WakeCase{true, FALSE, ERROR_OPERATION_ABORTED},
                                           WakeCase{false, TRUE, 0}),
                         [](const ::testing::TestParamInfo<WakeCase>& i) {
                             return std::string(i.param.close ? "Close" : "Purge");
                         });

} // namespace

namespace {

TEST(SerialFamily, ChoosesWhatTheCom1OptionSays) {
    struct Case {
        const char* com1;
        const char* describe; // null: fails
        const char* error;
    } cases[] = {
        {"sim", "sim", ""},
        {"/dev/ttyUSB0", "/dev/ttyUSB0", ""},
        {"tty:/dev/ttyUSB1", "/dev/ttyUSB1", ""},
        {"auto", "auto (/dev/serial/by-id, else /dev/ttyS0)", ""},
        {"none", "none", ""},
        {"", nullptr,
         "unknown serial backend '' (expected auto, a device path such as /dev/ttyUSB0, "
         "tty[:DEVICE], sim[:SCRIPT] or none)"},
        {"sim:", nullptr, "serial backend 'sim:' needs a SCRIPT after the colon"},
        {"sim:/nonexistent/x.pad", nullptr,
         "serial: /nonexistent/x.pad: No such file or directory"},
    };
    // A row with a description must yield a backend, even for "none" and for device paths that
    // need not exist, as nothing is opened here. A missing script file, by contrast, already fails
    // at this point, and the error text must match exactly.
    for (const Case& c : cases) {
        auto made = platform::serial_family.choose(c.com1);
        if (c.describe) {
            ASSERT_TRUE(made.backend) << c.com1 << ": " << made.error;
            EXPECT_EQ(made.backend->describe(), c.describe) << c.com1;
        } else {
            EXPECT_FALSE(made.backend) << c.com1;
            EXPECT_EQ(made.error, c.error) << c.com1;
        }
    }
}

// The sim backend also runs on the real clock (the program with --com1 sim).
TEST(SimOnTheRealClock, ASilentReadTakesItsSecond) {
    platform::SimSerialBackend sim;
    platform::ScopedSerialBackend use(&sim);
    HANDLE port = OpenWithPadTimeouts();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    BYTE b[4];
    DWORD n = 9;
    clock_us start = platform::real_clock().now_us();
    EXPECT_TRUE(ReadFile(port, b, 4, &n, NULL));
    clock_us took = platform::real_clock().now_us() - start;
    EXPECT_EQ(n, 0u);
    // The lower bound is the read's total time-out, 1000 + 4 * 1 = 1004 ms, in microseconds. The
    // upper one allows 96 ms for waking up late.
    EXPECT_GE(took, 1'004'000);
    EXPECT_LT(took, 1'100'000);
    CloseHandle(port);
}

} // namespace
