// OpenPort and ProbeDevice against the simulated pad, on the virtual clock.
#include "comm/serial_backend.h"
#include "backends/serial/sim_backend.h"
#include "device_probe.h"
#include "driver_state.h"
#include "support/key_text.h"
#include "support/record_sink.h"
#include "kernel/clock.h"
#include "key_emitter.h"
#include "serial_port.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::clock_us;
using platform::SimEvent;

sim::Script Parse(const std::string& text) {
    sim::Script s;
    std::string error;
    EXPECT_TRUE(sim::parse_script(text, "test", s, error)) << error;
    return s;
}

class LinkOnSim : public ::testing::Test {
  protected:
    void Use(const std::string& script, sim::PadOptions options = {}) {
        backend = std::make_unique<platform::SimSerialBackend>(Parse(script), options);
        installed = std::make_unique<platform::ScopedSerialBackend>(backend.get());
    }
    void SetUp() override { ResetDriverState(); }
    void TearDown() override {
        if (DriverState.PortHandle != INVALID_HANDLE_VALUE && DriverState.PortHandle != (HANDLE)0)
            CloseHandle(DriverState.PortHandle);
    }
    // The events from the `first`-th on (the log's size before the step of interest).
    std::vector<SimEvent> EventsFrom(size_t first) {
        auto log = backend->log();
        return {log.begin() + std::min(first, log.size()), log.end()};
    }

    platform::VirtualClock clock{5'000'000};
    platform::ScopedClock use_clock{clock};
    platform::RecordSink keys;
    platform::ScopedKeySink use_keys{keys};
    std::unique_ptr<platform::SimSerialBackend> backend;
    std::unique_ptr<platform::ScopedSerialBackend> installed;
};

TEST_F(LinkOnSim, OpenPortConfiguresTheLineAndLeavesBothLinesLow) {
    Use("");
    HANDLE port = OpenPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DriverState.PortHandle = port;
    EXPECT_FALSE(backend->lines().dtr);
    EXPECT_FALSE(backend->lines().rts);

    // The line settings it leaves are read back from a real line, in open_port_tty_test.cpp.

    COMMTIMEOUTS t{};
    ASSERT_TRUE(GetCommTimeouts(port, &t));
    EXPECT_EQ(t.ReadIntervalTimeout, 100u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 1000u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);

    // Queues of 16384 bytes each way asked for first, then purged before it was configured,
    // and all at once.
    auto log = backend->log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].kind, SimEvent::Open);
    EXPECT_EQ(log[1].kind, SimEvent::Queues);
    EXPECT_EQ(log[1].arg, 16384u) << "input queue";
    EXPECT_EQ(log[1].count, 16384u) << "output queue";
    EXPECT_EQ(log[2].kind, SimEvent::Purge);
    EXPECT_EQ(log[2].arg, DWORD(PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_EQ(log[3].kind, SimEvent::Configure);
    EXPECT_EQ(clock.now_us(), 5'000'000);
}

TEST_F(LinkOnSim, NoPortGivesInvalidHandle) {
    platform::ScopedSerialBackend none(nullptr);
    EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
}

TEST_F(LinkOnSim, APortAlreadyOpenGivesInvalidHandleAndChangesNothing) {
    Use("");
    HANDLE first = OpenPort();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    DriverState.PortHandle = first;
    EscapeCommFunction(first, SETDTR);
    size_t events = backend->log().size();
    EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(backend->lines().dtr);
    auto log = backend->log();
    ASSERT_EQ(log.size(), events + 1);
    EXPECT_EQ(log.back().kind, SimEvent::OpenFailed);
}

// One probe from an open port, what it took and what it decided.
struct ProbeCase {
    const char* name;
    const char* script;
    std::vector<BYTE> boot;
    bool found;
    double hello_ms; // from the probe's start to the hello
    double total_ms; // the whole probe
};

// 8.333 ms a byte: a hello takes 41.667 ms to reach the pad, a reply 116.667 ms to come back.
const ProbeCase kProbes[] = {
    {"SilentLine", "silence 100000\n", {}, false, 1039, 1039 + 1014},
    {"FourteenBytesAreFound", "", {}, true, 1039, 1039 + 41.667 + 116.667},
    // The short answer ends the read 100 ms after its last byte.
    {"ThirteenAreNot", "reply 13\n", {}, false, 1039, 1039 + 41.667 + 108.333 + 100},
    {"ALongerAnswerIsFound", "reply 20\n", {}, true, 1039, 1039 + 41.667 + 116.667},
    {"NoAnswerAtAll", "reply 0\n", {}, false, 1039, 1039 + 1014},
    // Power-up chatter ends the first read 100 ms after its last byte.
    {"ChatterShortensTheWait",
     "",
     {0x4D, 0x33},
     true,
     16.667 + 100,
     16.667 + 100 + 41.667 + 116.667},
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class Probe : public LinkOnSim, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, DecidesByTheLengthOfTheAnswer) {
    const ProbeCase& c = GetParam();
    sim::PadOptions options;
    options.boot_bytes = c.boot;
    Use(c.script, options);
    DriverState.PortHandle = OpenPort();
    ASSERT_NE(DriverState.PortHandle, INVALID_HANDLE_VALUE);
    DriverState.DeviceFound = TRUE;
    // Right, Up, Buttons 1 and 10 held, as the emitter pressed them.
    EmitKeys(0x201, 40, 40);
    keys.clear();

    clock_us start = clock.now_us();
    size_t before = backend->log().size();
    ProbeDevice();
    double took_ms = (clock.now_us() - start) / 1000.0;

    EXPECT_EQ(bool(DriverState.DeviceFound), c.found);
    EXPECT_NEAR(took_ms, c.total_ms, 0.002);
    auto events = EventsFrom(before);
    // purge, RTS, DTR, the first read, the hello, the reply
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].kind, SimEvent::Purge);
    EXPECT_EQ(events[0].arg, DWORD(PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_EQ(events[1].kind, SimEvent::Escape);
    EXPECT_EQ(events[1].arg, DWORD(SETRTS));
    EXPECT_EQ(events[2].kind, SimEvent::Escape);
    EXPECT_EQ(events[2].arg, DWORD(SETDTR));
    EXPECT_EQ(events[3].kind, SimEvent::Read);
    EXPECT_EQ(events[3].arg, 39u);
    EXPECT_EQ(events[4].kind, SimEvent::Write);
    EXPECT_NEAR((events[4].start_us - start) / 1000.0, c.hello_ms, 0.002);
    EXPECT_EQ(events[5].kind, SimEvent::Read);
    EXPECT_EQ(events[5].arg, 14u);
    EXPECT_EQ(backend->written(), (std::vector<BYTE>{0x20, 0x45, 0x35, 0x45, 0x35}));

    std::string sent = testing_support::KeyText(keys.events());
    if (c.found) {
        // The state starts again from nothing held, and what was held went up first, in slot
        // order, as soon as the reply was in.
        EXPECT_EQ(LONG(DriverState.XState), 0);
        EXPECT_EQ(LONG(DriverState.YState), 0);
        EXPECT_EQ(DWORD(DriverState.ButtonState), 0u);
        EXPECT_EQ(sent, "u26 u27 u86 uc9");
        for (const auto& k : keys.events())
            EXPECT_EQ(k.time_us, events[5].time_us);
        for (int i = 0; i < KEYMAP_SLOTS; i++)
            EXPECT_EQ(DriverState.HeldKeys[i], 0) << i;
    } else {
        // Nothing found: nothing changes (the reader released the keys when the link went down).
        EXPECT_EQ(LONG(DriverState.XState), 1);
        EXPECT_EQ(LONG(DriverState.YState), -1);
        EXPECT_EQ(DWORD(DriverState.ButtonState), 0x201u);
        EXPECT_EQ(sent, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Link, Probe, ::testing::ValuesIn(kProbes),
                         [](const ::testing::TestParamInfo<ProbeCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(LinkOnSim, TheSurplusOfALongAnswerStaysQueued) {
    Use("reply 20\n");
    DriverState.PortHandle = OpenPort();
    ProbeDevice();
    ASSERT_TRUE(DriverState.DeviceFound);
    Sleep(100); // the last six bytes are still on the wire when the probe returns
    EXPECT_EQ(backend->queued(), 6u);
}

TEST_F(LinkOnSim, ProbesRaiseRtsThenDtrAndNeverLowerThem) {
    Use("reply 13\n");
    DriverState.PortHandle = OpenPort();
    size_t opened = backend->log().size();
    ProbeDevice(); // 13 bytes: not found
    EXPECT_FALSE(DriverState.DeviceFound);
    EXPECT_TRUE(backend->lines().dtr);
    EXPECT_TRUE(backend->lines().rts);
    ProbeDevice(); // the one-off short answer is over
    EXPECT_TRUE(DriverState.DeviceFound);
    EXPECT_TRUE(backend->lines().dtr);
    EXPECT_TRUE(backend->lines().rts);
    std::vector<DWORD> escapes;
    for (const SimEvent& e : EventsFrom(opened)) {
        if (e.kind == SimEvent::Escape) escapes.push_back(e.arg);
        EXPECT_NE(e.kind, SimEvent::Configure) << "nothing reconfigures the lines";
    }
    EXPECT_EQ(escapes, (std::vector<DWORD>{SETRTS, SETDTR, SETRTS, SETDTR}));
    EXPECT_EQ(backend->hellos_answered(), 2);
}

TEST_F(LinkOnSim, AProbeOnAClosedPortEndsAtOnceAndFindsNothing) {
    Use("");
    HANDLE port = OpenPort();
    CloseHandle(port);
    DriverState.PortHandle = port;
    clock_us start = clock.now_us();
    ProbeDevice();
    EXPECT_FALSE(DriverState.DeviceFound);
    EXPECT_EQ(clock.now_us(), start);
}

} // namespace
