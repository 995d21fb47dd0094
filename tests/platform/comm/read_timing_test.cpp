// The read time-out rule, the same cases against both serial backends: the tty backend on a
// real pseudo-terminal pair (real time, generous limits) and the sim backend on the virtual
// clock (exact to the microsecond).
#include "comm/serial_backend.h"
#include "backends/serial/sim_backend.h"
#include "backends/serial/tty_backend.h"
#include "kernel/clock.h"
#include "support/pty.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::clock_us;

// What the far end does, in milliseconds from the moment the port was opened.
struct Step {
    int at_ms;
    std::vector<BYTE> bytes; // empty: the far end hangs up
};

struct Case {
    const char* name;
    DWORD n;
    int read_at_ms; // the read starts this long after the open
    std::vector<Step> steps;
    DWORD count;             // bytes the read must return
    bool from_last_byte;     // the end is counted from the last byte's arrival, else from the read
    double end_ms;           // when the read must return, from that reference
    bool fails = false;      // FALSE with ERROR_DEV_NOT_EXIST
    DWORD interval_ms = 100; // ReadIntervalTimeout; the pad's unless a case needs room
};

std::vector<BYTE> bytes(int n) {
    return std::vector<BYTE>(n, 0x80);
}

std::vector<Step> trickle(int first_ms, int every_ms, int count) {
    std::vector<Step> s;
    for (int i = 0; i < count; i++)
        s.push_back({first_ms + i * every_ms, bytes(1)});
    return s;
}

// Trickles keep their bytes 50 ms apart, half the 100 ms gap that ends a read, so that a far
// end running late under load still never leaves a gap the rule would end the read on.
const std::vector<Case> kCases = {
    {"SilenceFourBytes", 4, 0, {}, 0, false, 1004},
    {"SilenceThirtyNineBytes", 39, 0, {}, 0, false, 1039},
    {"BytesThenSilence", 4, 0, {{50, bytes(2)}}, 2, true, 100},
    {"BytesAlreadyWaiting", 4, 100, {{0, bytes(4)}}, 4, false, 0},
    {"MoreThanAskedWaiting", 4, 100, {{0, bytes(6)}}, 4, false, 0},
    {"EndsOnTheNthByte", 4, 0, trickle(50, 50, 4), 4, true, 0},
    // The 20th and last byte comes at 990 ms, 50 ms either side of the total's 1039 ms and of
    // the 939 ms after which its gap would end the read later than the total does.
    {"TrickleRunsToTheTotal", 39, 0, trickle(40, 50, 20), 20, false, 1039},
    {"HangUpNeverEndsEarly", 4, 0, {{200, {}}}, 0, false, 1004, true},
    // A pty drops what is unread when it hangs up, and the hang-up must come before the gap
    // rule ends the read: a 500 ms gap leaves 250 ms on both sides instead of 50.
    {"BytesThenHangUp", 4, 0, {{50, bytes(1)}, {300, {}}}, 1, false, 1004, true, 500},
};

// One backend with its far end.
class Far {
  public:
    virtual ~Far() = default;
    virtual void open_port() = 0; // CreateFileW, and the far end starts its steps
    virtual void wait_until_ms(int ms_after_open) = 0;
    virtual double now_ms() = 0; // since the open
    // When the last byte of the steps reached the port, in ms after the open: on the tty, when
    // its write began (the read may see the byte before write() returns), so that a read
    // ending on it never seems to end before it came.
    virtual double last_arrival_ms() = 0;
    virtual double slack_ms() = 0; // how late a return may be
    virtual void finish() {}
    HANDLE port = INVALID_HANDLE_VALUE;
};

void Configure(HANDLE port, DWORD interval_ms) {
    COMMTIMEOUTS t = {interval_ms, 1, 1000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
}

// A pty pair; the far end writes to the master from a thread at the steps' times.
class TtyFar final : public Far {
  public:
    explicit TtyFar(std::vector<Step> steps) : steps_(std::move(steps)) {
        backend_ = std::make_unique<platform::TtySerialBackend>(pty_.path);
        installed_ = std::make_unique<platform::ScopedSerialBackend>(backend_.get());
    }
    ~TtyFar() override {
        finish();
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
    void open_port() override {
        port = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        opened_ = platform::real_clock().now_us();
        writer_ = std::thread([this] {
            for (const Step& s : steps_) {
                platform::sleep_until(opened_ + clock_us(s.at_ms) * 1000);
                if (s.bytes.empty()) {
                    pty_.close();
                    return;
                }
                last_write_ = platform::real_clock().now_us();
                if (::write(pty_.master, s.bytes.data(), s.bytes.size()) !=
                    static_cast<ssize_t>(s.bytes.size()))
                    std::abort();
            }
        });
    }
    void wait_until_ms(int ms) override { platform::sleep_until(opened_ + clock_us(ms) * 1000); }
    double now_ms() override { return (platform::real_clock().now_us() - opened_) / 1000.0; }
    double last_arrival_ms() override { return (last_write_ - opened_) / 1000.0; }
    double slack_ms() override { return 80; }
    void finish() override {
        if (writer_.joinable()) writer_.join();
    }

  private:
    std::vector<Step> steps_;
    testing_support::Pty pty_;
    std::unique_ptr<platform::TtySerialBackend> backend_;
    std::unique_ptr<platform::ScopedSerialBackend> installed_;
    std::thread writer_;
    clock_us opened_ = 0;
    std::atomic<clock_us> last_write_{0};
};

// The simulated pad playing the steps as a script, on the virtual clock. The script starts when
// DTR rises, which a port does as it opens.
class SimFar final : public Far {
  public:
    explicit SimFar(const std::vector<Step>& steps) : clock_(1'000'000), use_clock_(clock_) {
        std::string text;
        int at = 0;
        for (const Step& s : steps) {
            text += "wait " + std::to_string(s.at_ms - at) + "\n";
            at = s.at_ms;
            if (s.bytes.empty()) {
                text += "unplug\n";
                continue;
            }
            text += "raw";
            for (BYTE b : s.bytes) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", b);
                text += hex;
            }
            text += "\n";
            last_arrival_ms_ = s.at_ms + s.bytes.size() * 25.0 / 3.0;
        }
        sim::Script script;
        std::string error;
        if (!sim::parse_script(text, "steps", script, error)) std::abort();
        backend_ = std::make_unique<platform::SimSerialBackend>(std::move(script));
        installed_ = std::make_unique<platform::ScopedSerialBackend>(backend_.get());
    }
    ~SimFar() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
    void open_port() override {
        port = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        opened_ = clock_.now_us();
    }
    void wait_until_ms(int ms) override { platform::sleep_until(opened_ + clock_us(ms) * 1000); }
    double now_ms() override { return (clock_.now_us() - opened_) / 1000.0; }
    double last_arrival_ms() override { return last_arrival_ms_; }
    double slack_ms() override { return 0.001; } // arrivals are rounded up to the microsecond

  private:
    platform::VirtualClock clock_;
    platform::ScopedClock use_clock_;
    std::unique_ptr<platform::SimSerialBackend> backend_;
    std::unique_ptr<platform::ScopedSerialBackend> installed_;
    clock_us opened_ = 0;
    double last_arrival_ms_ = 0;
};

struct Param {
    bool tty;
    Case c;
};

class ReadTiming : public ::testing::TestWithParam<Param> {};

TEST_P(ReadTiming, ReturnsWhenTheRuleSays) {
    const Case& c = GetParam().c;
    std::unique_ptr<Far> far;
    if (GetParam().tty)
        far = std::make_unique<TtyFar>(c.steps);
    else
        far = std::make_unique<SimFar>(c.steps);
    far->open_port();
    ASSERT_NE(far->port, INVALID_HANDLE_VALUE);
    Configure(far->port, c.interval_ms);
    far->wait_until_ms(c.read_at_ms);

    BYTE buffer[64];
    DWORD count = 12345;
    double start = far->now_ms();
    SetLastError(0);
    BOOL ok = ReadFile(far->port, buffer, c.n, &count, NULL);
    double end = far->now_ms();
    DWORD error = GetLastError();
    far->finish();

    EXPECT_EQ(count, c.count);
    if (c.fails) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, DWORD(ERROR_DEV_NOT_EXIST));
    } else {
        EXPECT_TRUE(ok);
    }
    double reference = c.from_last_byte ? far->last_arrival_ms() : start;
    double expected = reference + c.end_ms;
    EXPECT_GE(end, expected - 0.001) << "returned early";
    EXPECT_LE(end, expected + far->slack_ms()) << "returned late";

    if (c.fails) {
        // A dead line stays dead: the next read waits its whole time-out again.
        start = far->now_ms();
        ok = ReadFile(far->port, buffer, c.n, &count, NULL);
        end = far->now_ms();
        EXPECT_FALSE(ok);
        EXPECT_EQ(count, 0u);
        EXPECT_GE(end - start, 1000.0 + c.n - 0.001);
    }
}

std::vector<Param> AllParams() {
    std::vector<Param> out;
    for (bool tty : {false, true})
        for (const Case& c : kCases)
            out.push_back({tty, c});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Backends, ReadTiming, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.tty ? "Tty_" : "Sim_") +
                                    info.param.c.name;
                         });

} // namespace
