// The whole program in the test process (see program_run.h): the status line follows the
// link, File, Exit ends WinMain promptly even in the middle of a probe and closes the port on
// the way out, a port held by another program leaves start-up unharmed, and key codes saved
// by the Configure dialog are used by the next frame and by the next run.
#include "program_run.h"
#include "support/process.h"

#include "settings_store.h"

#include <chrono>
#include <filesystem>

namespace e2e {

using testing_support::Process;

namespace {

constexpr clock_us kSecond = 1'000'000;

// How long the status line took to follow a change of the link: waits for the change in the
// driver's state, then for the text. The window reads the state every 2 s.
struct Followed {
    bool changed = false, shown = false;
    double ms = 0;
};
Followed FollowsWithin(const std::function<bool()>& link_changed, const char16_t* text,
                       int change_timeout_ms) {
    Followed f;
    f.changed = t::wait_for(link_changed, change_timeout_ms);
    if (!f.changed) return f;
    clock_us changed_at = platform::now_us();
    f.shown = t::wait_for([&] { return status() == text; }, 6000);
    f.ms = (platform::now_us() - changed_at) / 1000.0;
    std::printf("[ measured ] status \"%s\" %.0f ms after the change\n", Narrow(text).c_str(),
                f.ms);
    return f;
}

using WinMainEndToEnd = ProgramRun;

// The reader may still be calling the port when WinMain closes it: what it starts after the
// close must fail, and nothing after the close may work.
void ExpectNothingWorksAfterTheClose(const std::vector<PortCall>& calls, DWORD ui_thread) {
    bool closed = false;
    for (const PortCall& c : calls) {
        if (closed) {
            EXPECT_NE(c.error, static_cast<DWORD>(NO_ERROR)) << c.what << " after the close";
        }
        closed |= c.what == "close" && c.thread == ui_thread;
    }
    EXPECT_TRUE(closed) << "the port was not closed";
}

TEST_F(WinMainEndToEnd, StatusLineFollowsTheLink) {
    // The port's device appears only when the test links it to the pad's pty, as a USB serial
    // adapter plugged in later would.
    std::string com1 = scratch_.file("ttyCOM1");
    use_port(com1);
    PlayedPad pad;
    ASSERT_NO_FATAL_FAILURE(start());

    // From the first tick on: no port.
    ASSERT_TRUE(t::wait_for([] { return !status().empty(); }, 4000)) << "no tick";
    EXPECT_EQ(Narrow(status()), Narrow(kPortUnavailable));
    EXPECT_EQ(DriverState.PortHandle, INVALID_HANDLE_VALUE);

    // The port appears; the pad keeps mute for a while, so probes find nothing at first.
    ASSERT_NO_FATAL_FAILURE(pad.play("silence 5000\nwait 60000\n"));
    std::filesystem::create_symlink(pad.path(), com1);
    Followed ready = FollowsWithin([] { return DriverState.PortHandle != INVALID_HANDLE_VALUE; },
                                   kPortReady, 4000);
    ASSERT_TRUE(ready.changed) << "the reader never opened the port";
    EXPECT_TRUE(ready.shown) << Narrow(status());
    EXPECT_LT(ready.ms, 4000) << "the window reads the link every 2 s";
    EXPECT_FALSE(DriverState.DeviceFound);

    // The pad answers the next probe.
    Followed found =
        FollowsWithin([] { return DriverState.DeviceFound != FALSE; }, kFunctioning, 10'000);
    ASSERT_TRUE(found.changed) << "the pad was never found";
    EXPECT_TRUE(found.shown) << Narrow(status());
    EXPECT_LT(found.ms, 4000) << "the window reads the link every 2 s";
}

// Start-up's order as the platform sees it from WinMain's thread: the port opens before the
// pictures are loaded, the reader thread starts after them, and the settings are read last.
TEST_F(WinMainEndToEnd, StartsWithThePortThenThePicturesThenTheReaderThenTheSettings) {
    SilentLine line;
    use_port(line.slave());
    ASSERT_NO_FATAL_FAILURE(start()); // returns with WinMain in its message loop
    EXPECT_EQ(StartTrace::instance().text(), "open thread+pictures settings+pictures");
    ASSERT_NO_FATAL_FAILURE(choose(0, 0)); // File, Exit
    EXPECT_TRUE(wait_ended(kWait_ms));
}

TEST_F(WinMainEndToEnd, APortHeldByAnotherProgramLeavesStartUpWhole) {
    SilentLine line;
    Process holder(PORT_HOLDER, {line.slave()});
    ASSERT_EQ(holder.line(), "held");
    use_port(line.slave());

    clock_us started = platform::now_us();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(ended());
    EXPECT_EQ(ThreadCountingClock::instance().running(), 1) << "the reader thread runs";
    // After the first tick, 2 s on.
    ASSERT_TRUE(t::wait_for([] { return !status().empty(); }, 4000)) << "no tick";
    EXPECT_GE(platform::now_us() - started, 2 * kSecond - 50'000);
    EXPECT_EQ(Narrow(status()), Narrow(kPortUnavailable));
    std::vector<PortCall> calls = spy_->calls();
    ASSERT_GE(calls.size(), 2u) << "start-up's open, then the reader's";
    for (const PortCall& c : calls) {
        EXPECT_EQ(c.what, "open");
        EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }

    // Once the other program lets go, the reader has the port (nobody answers on it).
    holder.close_input();
    ASSERT_EQ(holder.wait_exit(kWait_ms), 0);
    Followed ready = FollowsWithin([] { return DriverState.PortHandle != INVALID_HANDLE_VALUE; },
                                   kPortReady, 4000);
    EXPECT_TRUE(ready.changed && ready.shown) << Narrow(status());

    ASSERT_NO_FATAL_FAILURE(choose(0, 0)); // File, Exit
    EXPECT_TRUE(wait_ended(kWait_ms));
    EXPECT_EQ(exit_code_, 0);
}

TEST_F(WinMainEndToEnd, ExitInTheMiddleOfAProbeEndsSoonAndClosesThePort) {
    SilentLine line; // a pad that never answers
    use_port(line.slave());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(DriverState.PortHandle, INVALID_HANDLE_VALUE) << "start-up opened the port";
    // The first probe has sent its hello and waits for an answer that does not come.
    ASSERT_TRUE(line.wait_for_hello(kWait_ms));
    ASSERT_TRUE(t::wait_for([&] { return spy_->read_in_progress(); }, kWait_ms));

    clock_us exit_at = platform::now_us();
    ASSERT_NO_FATAL_FAILURE(choose(0, 0)); // File, Exit
    ASSERT_TRUE(wait_ended(kWait_ms)) << "WinMain did not return";
    double exit_ms = (ended_at_us_ - exit_at) / 1000.0;
    std::printf("[ measured ] WinMain returned %.0f ms after File, Exit\n", exit_ms);
    EXPECT_LT(exit_ms, 3000) << "about half a second at most expected";
    EXPECT_EQ(exit_code_, 0);
    EXPECT_FALSE(DriverState.DeviceFound);

    // The reader was inside the probe's read; the purge before the close ended it (a purge of
    // the input ends a read in progress), and WinMain waited for the thread to end.
    EXPECT_TRUE(reader_ended(3000)) << "the reader thread is still running";
    // WinMain's last two calls on the port; the reader may still start a read between them.
    std::vector<PortCall> calls = spy_->calls();
    std::vector<PortCall> own = spy_->calls_from(ui_thread_id_);
    ASSERT_GE(calls.size(), 3u);
    ASSERT_GE(own.size(), 2u);
    const PortCall& close = own.back();
    EXPECT_EQ(close.what, "close");
    ExpectNothingWorksAfterTheClose(calls, ui_thread_id_);
    EXPECT_GE(close.start_us, exit_at);
    const PortCall& purge = own[own.size() - 2];
    EXPECT_EQ(purge.what, "purge");
    EXPECT_EQ(purge.arg, static_cast<DWORD>(PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_GE(purge.start_us, exit_at);
    bool read_cut_short = false;
    for (const PortCall& c : calls) {
        EXPECT_TRUE(c.done) << c.what << " never returned";
        if (c.what == "read" && c.start_us < exit_at && c.end_us >= purge.start_us)
            read_cut_short = true;
    }
    EXPECT_TRUE(read_cut_short) << "no read of the probe was still waiting at the shutdown";
    EXPECT_TRUE(OpensExclusively(line.slave())) << "the port is still held";
}

// What the corvane command does on SIGTERM or SIGINT: a quit message for the program's thread.
// It ends WinMain from a modal dialog too, and the link is shut down as after Exit.
TEST_F(WinMainEndToEnd, AStopRequestEndsItFromAnOpenDialog) {
    SilentLine line;
    use_port(line.slave());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(choose(0, 1)); // File, Configure...
    ASSERT_TRUE(
        t::wait_for([] { return t::find_window(nullptr, u"Configure") != nullptr; }, kWait_ms));

    clock_us asked = platform::now_us();
    ASSERT_TRUE(PostThreadMessageW(ui_thread_id_, WM_QUIT, 0, 0));
    ASSERT_TRUE(wait_ended(kWait_ms)) << "WinMain did not return";
    double ms = (ended_at_us_ - asked) / 1000.0;
    std::printf("[ measured ] WinMain returned %.0f ms after the quit message\n", ms);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(exit_code_, 0);
    EXPECT_TRUE(reader_ended(3000));
    std::vector<PortCall> calls = spy_->calls();
    std::vector<PortCall> own = spy_->calls_from(ui_thread_id_);
    ASSERT_GE(own.size(), 2u);
    EXPECT_EQ(own.back().what, "close");
    ExpectNothingWorksAfterTheClose(calls, ui_thread_id_);
    EXPECT_EQ(own[own.size() - 2].what, "purge");
    EXPECT_EQ(own[own.size() - 2].arg, static_cast<DWORD>(PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_TRUE(OpensExclusively(line.slave())) << "the port is still held";
}

// Presses on the pad and waits for the key events they give.
std::string Play(PlayedPad& pad, platform::RecordSink& keys, const std::string& press,
                 size_t events_after) {
    pad.keys(press);
    keys.wait_for_count(events_after, platform::deadline_after_ms(kWait_ms));
    return KeyText(keys.events());
}

TEST_F(WinMainEndToEnd, ConfiguredKeyCodesServeTheNextFrameAndTheNextRun) {
    PlayedPad pad;
    ASSERT_NO_FATAL_FAILURE(pad.play("wait 600000\n", /*with_keys=*/true));
    use_port(pad.path());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(t::wait_for([] { return DriverState.DeviceFound != FALSE; }, 10'000));

    // Right, as the defaults have it.
    EXPECT_EQ(Play(pad, keys_, "\x1b[C", 1), "d27");
    EXPECT_EQ(Play(pad, keys_, " ", 2), "d27 u27");

    // File, Configure...: the Right field gets 41 (the A key).
    ASSERT_NO_FATAL_FAILURE(choose(0, 1));
    ASSERT_TRUE(
        t::wait_for([] { return t::find_window(nullptr, u"Configure") != nullptr; }, kWait_ms));
    ASSERT_TRUE(t::wait_idle(kWait_ms));
    HWND dialog = t::find_window(nullptr, u"Configure");
    HWND right = t::find_child(dialog, IDC_KEY_RIGHT);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(Narrow(t::window_text(right)), "27");
    RECT r;
    GetWindowRect(right, &r);
    ASSERT_NO_FATAL_FAILURE(tap(r.right - 3, (r.top + r.bottom) / 2)); // the caret at its end
    t::type_text(u"\b\b41");
    ASSERT_TRUE(t::wait_idle(kWait_ms));
    EXPECT_EQ(Narrow(t::window_text(right)), "41");
    ASSERT_NO_FATAL_FAILURE(tap_nav_ok());
    ASSERT_TRUE(
        t::wait_for([] { return t::find_window(nullptr, u"Configure") == nullptr; }, kWait_ms));

    // The next frame already uses it; the link was never lost.
    EXPECT_EQ(Play(pad, keys_, "\x1b[C", 3), "d27 u27 d41");
    EXPECT_EQ(Play(pad, keys_, " ", 4), "d27 u27 d41 u41");
    EXPECT_TRUE(DriverState.DeviceFound);

    ASSERT_NO_FATAL_FAILURE(choose(0, 0)); // File, Exit
    ASSERT_TRUE(wait_ended(kWait_ms));
    ASSERT_TRUE(reader_ended(kWait_ms));
    pad.stop();

    // The next run, a corvane process on the same settings file, has Right on 41 from its
    // first frame on.
    Process sim(CORVANE_SIM, {E2E_SCRIPTS "/right.pad"});
    std::optional<std::string> pty = sim.line();
    ASSERT_TRUE(pty) << sim.error_text();
    Process corvane(CORVANE, {"--com1", *pty, "--keys", "print", "--display", "none", "--registry",
                              registry_->path()});
    EXPECT_EQ(corvane.line(15'000), "key-down 0x41") << corvane.error_text();
    EXPECT_EQ(corvane.line(), "key-up 0x41");
    corvane.signal(SIGTERM);
    EXPECT_EQ(corvane.wait_exit(kWait_ms), 0);
}

} // namespace
} // namespace e2e
