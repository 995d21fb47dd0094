// The whole program in the test process (tests/e2e/program_run.h) with its port given as a link
// to a pad's pseudo-terminal: the pad hangs up while a key is held, and later a new pad shows up
// under the same name. The held key goes up as the read in progress fails, the status line
// leaves "Corvane functioning", and the next probe's hello reaches the new pad, which is found
// and drives the keys again.
#include "../e2e/program_run.h"
#include "pad_on_pty.h"

#include <cstdio>

namespace e2e {
namespace {

using HangUp = ProgramRun;

TEST_F(HangUp, TheHeldKeyGoesUpAndTheNextPadUnderTheNameIsFound) {
    testing_support::PortLink link;
    testing_support::PadOnPty first;
    ASSERT_NO_FATAL_FAILURE(first.Start("wait 1800\nstick 40 0\n"));
    link.PointAt(first.SlavePath());
    use_port(link.Path());
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_TRUE(keys_.wait_for_count(1, platform::deadline_after_ms(10'000)));
    ASSERT_TRUE(t::wait_for([] { return status() == kFunctioning; }, kWait_ms)) << Narrow(status());

    // Pulled out with Right held.
    const clock_us hung_up = platform::now_us();
    link.PointNowhere();
    first.Unplug();
    ASSERT_TRUE(keys_.wait_for_count(2, platform::deadline_after_ms(kWait_ms)))
        << KeyText(keys_.events());
    EXPECT_EQ(KeyText(keys_.events()), "d27 u27");
    const double release_ms = (keys_.events()[1].time_us - hung_up) / 1000.0;
    std::printf("[ measured ] hang-up to key-up: %.0f ms (the read in progress waits out its "
                "1004 ms)\n",
                release_ms);
    // The keys go up first, then the link is marked down.
    EXPECT_TRUE(t::wait_for([] { return DriverState.DeviceFound == FALSE; }, kWait_ms));
    ASSERT_TRUE(t::wait_for([] { return status() != kFunctioning; }, kWait_ms));
    EXPECT_EQ(Narrow(status()), Narrow(kPortReady)) << "the port stays open";

    // A new pad under the port's name: only it can answer the next probe's hello.
    PlayedPad second;
    ASSERT_NO_FATAL_FAILURE(second.play("", true));
    link.PointAt(second.path());
    ASSERT_TRUE(t::wait_for([] { return DriverState.DeviceFound != FALSE; }, 10'000))
        << "the new pad was never found";
    EXPECT_TRUE(t::wait_for([] { return status() == kFunctioning; }, kWait_ms))
        << Narrow(status());
    // The pad sends a frame only when the stick moves, and a frame that comes while the driver
    // probes once more (the first answer on a device just taken up may come with leftovers that
    // count as bad frames) is purged: push the stick again until the push gets through.
    bool left = false;
    for (int i = 0; i < 5 && !left; i++) {
        second.keys("\x1b[D"); // the stick to the left
        left = keys_.wait_for_count(3, platform::deadline_after_ms(2'500));
        if (!left) second.keys(" "); // centred again, so that the next push is a change
    }
    ASSERT_TRUE(left) << KeyText(keys_.events()) << ", found " << DriverState.DeviceFound;
    second.keys(" ");
    ASSERT_TRUE(keys_.wait_for_count(4, platform::deadline_after_ms(kWait_ms)));
    EXPECT_EQ(KeyText(keys_.events()), "d27 u27 d25 u25");
    EXPECT_EQ(testing_support::UnpairedKeys(keys_.events()), "");
}

} // namespace
} // namespace e2e
