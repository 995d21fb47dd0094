// End to end on a real pseudo-terminal, in real time: the pad model plays a script on the pty
// master (paced at 1200 baud), the driver's reader thread reads the slave through the tty
// backend, and the key events come out in order. Then the pad is unplugged: the port hangs
// up, the held key goes up, and the reader keeps to its pace instead of spinning on reads that
// fail.
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "driver_state.h"
#include "support/key_text.h"
#include "support/record_sink.h"
#include "pty_player.h"
#include "reader_thread.h"
#include "serial_port.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <thread>

namespace {

using platform::clock_us;

using testing_support::KeyText;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class ReaderOnPty : public ::testing::Test {
  protected:
    void Start(const std::string& text) {
        std::string error;
        ASSERT_TRUE(sim::parse_script(text, "pty", script, error)) << error;
        ASSERT_TRUE(player.open(error)) << error;
        sim::PadOptions options;
        options.powered_from_start = true; // a pty carries no DTR
        pad = std::make_unique<sim::Pad>(std::move(script), options);
        pad_thread = std::thread([this] { player.run(*pad); });
        tty = std::make_unique<platform::TtySerialBackend>(player.slave_path());
        use_tty = std::make_unique<platform::ScopedSerialBackend>(tty.get());
        ResetDriverState();
        DriverState.TransmitKeys = TRUE;
        DriverState.PortHandle = OpenPort();
        ASSERT_NE(DriverState.PortHandle, INVALID_HANDLE_VALUE);
        reader = std::thread([] { ReaderThread(NULL); });
    }
    void TearDown() override {
        DriverState.ReaderRunning = FALSE;
        if (DriverState.PortHandle != INVALID_HANDLE_VALUE) {
            PurgeComm(DriverState.PortHandle, PURGE_TXCLEAR | PURGE_RXCLEAR);
            CloseHandle(DriverState.PortHandle); // wakes a read in progress
        }
        if (reader.joinable()) reader.join();
        player.stop();
        if (pad_thread.joinable()) pad_thread.join();
    }

    platform::RecordSink keys;
    platform::ScopedKeySink use_keys{keys};
    sim::Script script;
    sim::PtyPlayer player;
    std::unique_ptr<sim::Pad> pad;
    std::thread pad_thread;
    std::unique_ptr<platform::TtySerialBackend> tty;
    std::unique_ptr<platform::ScopedSerialBackend> use_tty;
    std::thread reader;
};

TEST_F(ReaderOnPty, AScriptedPadGivesTheKeyEventsInOrder) {
    // The probe takes about 1.3 s (the 39-byte read waits out its second on a quiet line).
    Start("wait 1800\n"
          "stick 40 0\nwait 150\nstick 0 0\nwait 150\n"
          "stick 0 63\nwait 150\nstick -64 -64\nwait 150\nstick 0 0\nwait 150\n"
          "press 1\nwait 150\nrelease 1\nwait 150\n"
          "press 4\npress 10\nwait 150\nrelease 10\nrelease 4\n");
    ASSERT_TRUE(keys.wait_for_count(17, platform::deadline_after_ms(10'000)))
        << KeyText(keys.events());
    EXPECT_EQ(KeyText(keys.events()), "d27 u27 "
                                      "d26 d25 u26 d28 u25 u28 "
                                      "d5b d86 u86 "
                                      "d5b dc3 d5b dc9 uc9 uc3");
    EXPECT_TRUE(DriverState.DeviceFound);
}

TEST_F(ReaderOnPty, AHungUpPortReleasesTheKeyAndNeverSpinsTheReader) {
    Start("wait 1800\nstick 40 0\nwait 300\nunplug\n");
    ASSERT_TRUE(keys.wait_for_count(1, platform::deadline_after_ms(10'000)));
    pad_thread.join(); // the unplug closed the master: the slave has hung up
    // The read in progress fails when its time-out is up; the held key goes up with it and the
    // link goes down. From then on every probe's reads fail, each only after its whole
    // time-out: a loop that spun on them would burn the whole 2.5 s.
    double cpu_before = CpuSeconds();
    platform::sleep_ms(2500);
    double cpu = CpuSeconds() - cpu_before;
    EXPECT_LT(cpu, 0.25) << "the reader used " << cpu << " s of CPU in 2.5 s";
    ASSERT_TRUE(keys.wait_for_count(2, platform::deadline_after_ms(5'000)));
    EXPECT_EQ(KeyText(keys.events()), "d27 u27");
    EXPECT_FALSE(DriverState.DeviceFound);
}

} // namespace
