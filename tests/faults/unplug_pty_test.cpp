// The pad pulled out while the driver's reader thread runs on the tty backend, in real time:
// while frames stream, while a probe waits for the answer, and in the middle of a frame. In
// every case the reader keeps its pace (its CPU time over the seconds after the hang-up is a
// small fraction of what a loop spinning on failing reads would burn), the failed read takes
// the link down and releases what was held (a probe that gets no answer finds nothing), no
// other key event comes from nowhere, and when a new pad shows up under the port's name the
// link carries its input again.
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "driver_state.h"
#include "support/cpu_time.h"
#include "support/record_sink.h"
#include "pad_on_pty.h"
#include "reader_scenario.h"
#include "reader_thread.h"
#include "serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using testing_support::KeyText;
using testing_support::PadOnPty;
using testing_support::PortLink;
using testing_support::ThreadCpuSeconds;

// How many events a key text like "d27 u27" lists.
size_t EventCount(const std::string& text) {
    return text.empty() ? 0 : size_t(std::count(text.begin(), text.end(), ' ')) + 1;
}

struct UnplugCase {
    const char* name;
    const char* script;  // the first pad
    int unplug_after_ms; // the test pulls the pad this long after the port opened; 0: the
                         // script's own unplug does
    const char* keys;    // the key events up to the unplug
    const char* after;   // and once the pad is gone: the held keys released
};

void PrintTo(const UnplugCase& c, std::ostream* os) {
    *os << c.name;
}

const UnplugCase kCases[] = {
    // Frames keep coming (Right stays held) until the master closes under them.
    {"WhileStreaming", "wait 1800\nstick 40 0\nwait 50\nloop\n", 3000, "d27", "d27 u27"},
    // A pad that never answers: the first probe is waiting for the reply (it began at 100 ms
    // and its 39-byte read took 1039 ms) when the pad goes.
    {"DuringAProbe", "silence 600000\n", 1500, "", ""},
    // Two bytes of a frame, then the hang-up inside the read's 100 ms interval: the read fails
    // with them when its time-out is up, and the half frame counts for nothing.
    {"InTheMiddleOfAFrame", "wait 1800\nstick 40 0\nwait 300\nraw C0 A8\nwait 60\nunplug\n", 0,
     "d27", "d27 u27"},
};

class Unplug : public ::testing::TestWithParam<UnplugCase> {
  protected:
    void SetUp() override {
        ResetDriverState();
        DriverState.TransmitKeys = TRUE;
    }
    void TearDown() override {
        DriverState.ReaderRunning = FALSE;
        if (DriverState.PortHandle != INVALID_HANDLE_VALUE) {
            PurgeComm(DriverState.PortHandle, PURGE_TXCLEAR | PURGE_RXCLEAR);
            CloseHandle(DriverState.PortHandle); // wakes a read in progress
        }
        if (reader.joinable()) reader.join();
    }
    // Waits until a key-down of `vk` has been recorded after the first `from` events.
    bool WaitForKeyDown(BYTE vk, size_t from, int limit_ms) {
        platform::clock_us deadline = platform::deadline_after_ms(limit_ms);
        for (size_t n = from + 1;; n++) {
            if (!keys.wait_for_count(n, deadline)) return false;
            platform::KeyEvent e = keys.events()[n - 1];
            if (e.down() && e.vk == vk) return true;
        }
    }

    PortLink link;
    platform::TtySerialBackend tty{link.Path()};
    platform::ScopedSerialBackend use_tty{&tty};
    platform::RecordSink keys;
    platform::ScopedKeySink use_keys{keys};
    std::thread reader;
};

TEST_P(Unplug, TheReaderKeepsItsPaceAndTheLinkComesBackWithTheNextPad) {
    const UnplugCase& c = GetParam();
    PadOnPty first;
    first.Start(c.script);
    link.PointAt(first.SlavePath());
    DriverState.PortHandle = OpenPort();
    ASSERT_NE(DriverState.PortHandle, INVALID_HANDLE_VALUE);
    const platform::clock_us opened = platform::real_clock().now_us();
    reader = std::thread([] { ReaderThread(NULL); });

    link.PointNowhere(); // the port holds the pad's pty open; the name goes with the pad
    if (c.unplug_after_ms) {
        platform::sleep_until(opened + c.unplug_after_ms * 1000);
        first.Unplug();
    } else {
        first.WaitForScriptUnplug();
    }
    EXPECT_EQ(KeyText(keys.events()), c.keys) << "up to the unplug";

    // A reader spinning on failing reads would use about all of these 3 s; ours waits out
    // each read's time-out (about 1 s) and each probe (about 2.2 s).
    double cpu_before = ThreadCpuSeconds(reader);
    platform::sleep_ms(3000);
    double cpu = ThreadCpuSeconds(reader) - cpu_before;
    EXPECT_LT(cpu, 0.3) << "the reader used " << cpu << " s of CPU in the 3 s after the unplug";
    // The read in progress fails by its time-out (1004 ms), long before now.
    EXPECT_TRUE(keys.wait_for_count(EventCount(c.after), platform::deadline_after_ms(5'000)));
    EXPECT_FALSE(DriverState.DeviceFound);
    EXPECT_EQ(KeyText(keys.events()), c.after) << "nothing else is sent for a pad that has gone";
    EXPECT_NE(DriverState.PortHandle, INVALID_HANDLE_VALUE) << "the port stays open";

    // A new pad under the port's name: the reader's next read takes the device up again, a
    // probe finds the pad if the link was down, and its input reaches the keys.
    size_t before = keys.events().size();
    PadOnPty second;
    second.Start("stick -40 0\nwait 150\nstick 0 0\nwait 150\nloop\n");
    link.PointAt(second.SlavePath());
    EXPECT_TRUE(WaitForKeyDown(VK_LEFT, before, 20'000))
        << "no Left from the new pad: " << KeyText(keys.events());
    EXPECT_TRUE(DriverState.DeviceFound);
}

INSTANTIATE_TEST_SUITE_P(Faults, Unplug, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UnplugCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
