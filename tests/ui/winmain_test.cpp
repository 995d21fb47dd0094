// WinMain's shutdown on the virtual clock: File, Exit leaves no key down by the program's own
// doing (the reader releases what it holds as it leaves its loop, and WinMain waits for it),
// and Exit ends within about half a second, in the middle of a probe or with a reader that
// does not finish in time.
#include "started_program.h"

#include "input/key_sink.h"
#include "support/key_text.h"

namespace started_program {
namespace {

using testing_support::KeyText;

// The release of held keys that the start-up code makes at the process's end, switched off,
// so that only what the program releases itself reaches the sink.
class WithoutTheReleaseAtTheEnd {
  public:
    WithoutTheReleaseAtTheEnd() { platform::set_release_at_end(false); }
    ~WithoutTheReleaseAtTheEnd() { platform::set_release_at_end(true); }
};

// A key sink that takes its time over each key-up (virtual milliseconds), as a busy desktop
// may, so that the reader's release is still under way when the port has been closed.
class SlowKeyUps final : public platform::KeySink {
  public:
    SlowKeyUps(platform::KeySink& inner, int ms) : inner_(inner), ms_(ms) {}
    void key(const platform::KeyEvent& event) override {
        if (!event.down()) platform::sleep_ms(ms_);
        inner_.key(event);
    }

  private:
    platform::KeySink& inner_;
    int ms_;
};

using Shutdown = StartedProgram;

TEST_F(Shutdown, ExitWithKeysHeldReleasesThemBeforeWinMainReturns) {
    WithoutTheReleaseAtTheEnd net_off;
    SlowKeyUps slow(keys_, 100);
    platform::ScopedKeySink use_slow(slow);
    // The pad is found at about 1.3 s; then Right and Button 1, held.
    ASSERT_NO_FATAL_FAILURE(start("wait 1500\nstick 40 0\npress 1\nwait 600000\n", 0));
    ASSERT_TRUE(keys_.wait_for_count(3, platform::deadline_after_ms(kWait_ms)));
    ASSERT_EQ(KeyText(keys_.events()), "d27 d5b d86");

    clock_us exit_at = platform::now_us();
    ASSERT_NO_FATAL_FAILURE(exit_through_the_menu());
    EXPECT_LT(ended_at_us_ - exit_at, 500'000) << "the reader was done well within the bound";
    EXPECT_EQ(exit_code_, 0);
    // What the start-up code does next, as the process ends: with its net switched off, it
    // releases nothing.
    platform::end_key_events();

    std::vector<platform::KeyEvent> events = keys_.events();
    EXPECT_EQ(KeyText(events), "d27 d5b d86 u27 u86");
    EXPECT_EQ(testing_support::UnpairedKeys(events), "");
    for (const platform::KeyEvent& e : events)
        EXPECT_LE(e.time_us, ended_at_us_.load()) << "a key went up after WinMain returned";
    EXPECT_TRUE(reader_ended_at_return_) << "WinMain returned before the reader ended";
}

TEST_F(Shutdown, ExitInTheMiddleOfAProbeEndsAtOnce) {
    // A pad that never answers: from 100 ms on, the probe waits in its first read for about
    // a second.
    ASSERT_NO_FATAL_FAILURE(start("silence 600000\n", 0));
    ASSERT_TRUE(t::wait_for([] { return platform::now_us() >= 600'000; }, kWait_ms));

    clock_us exit_at = platform::now_us();
    ASSERT_NO_FATAL_FAILURE(exit_through_the_menu());
    clock_us took = ended_at_us_ - exit_at;
    std::printf("[ measured ] WinMain returned %.1f ms (virtual) after File, Exit\n",
                took / 1000.0);
    EXPECT_LT(took, 500'000) << "closing the port ends the probe's read; no wait is left";
    EXPECT_TRUE(reader_ended_at_return_);
    EXPECT_FALSE(pad_->port_open()) << "the port was closed";
    bool cut_short = false;
    for (const platform::SimEvent& e : pad_->log())
        if (e.kind == platform::SimEvent::Read && e.start_us < exit_at && e.time_us >= exit_at)
            cut_short = e.time_us <= ended_at_us_;
    EXPECT_TRUE(cut_short) << "no read of the probe was waiting at Exit, or it outlasted WinMain";
    EXPECT_TRUE(keys_.events().empty());
}

// A reader that cannot finish in time (here: a key sink that takes two seconds over each
// key-up) holds Exit up for the bound and no longer.
TEST_F(Shutdown, AReaderThatDoesNotFinishHoldsExitUpForHalfASecond) {
    SlowKeyUps slow(keys_, 2000);
    platform::ScopedKeySink use_slow(slow);
    ASSERT_NO_FATAL_FAILURE(start("wait 1500\nstick 40 0\nwait 600000\n", 0));
    ASSERT_TRUE(keys_.wait_for_count(1, platform::deadline_after_ms(kWait_ms)));

    clock_us exit_at = platform::now_us();
    ASSERT_NO_FATAL_FAILURE(exit_through_the_menu());
    clock_us took = ended_at_us_ - exit_at;
    EXPECT_GE(took, 500'000);
    EXPECT_LT(took, 600'000) << "the wait is bounded";
    EXPECT_FALSE(reader_ended_at_return_);
    // The reader still ends, and its key-up goes out, before the sink leaves.
    ASSERT_EQ(WaitForSingleObject(DriverState.ReaderThreadHandle, 5000),
              static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(KeyText(keys_.events()), "d27 u27");
}

} // namespace
} // namespace started_program
