#include "support/record_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

class HeldCounter final : public KeySink {
  public:
    void key(const KeyEvent& e) override { held += e.down() ? 1 : -1; }
    int held = 0;
};

// At the end every held key goes up through the sink in use, and after it no key can go down
// again, whichever thread sends it. Run in a child process: the end is for good.
TEST(KeybdEventDeathTest, HeldKeysGoUpAtTheEndAndNothingAfter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HeldCounter sink;
            ScopedKeySink use(sink);
            keybd_event(VK_RIGHT, 1, 0, 0);
            keybd_event('A', 1, 0, 0);
            keybd_event(VK_LWIN, 1, 0, 0); // a hardware button's prefix: never released
            keybd_event(0xC1, 1, 0, 0);
            int before = sink.held;
            end_key_events();
            int after = sink.held;
            keybd_event(VK_LEFT, 1, 0, 0);
            end_key_events(); // a second stop signal's end: nothing more
            std::exit(before == 4 && after == 1 && sink.held == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// With the release at the end switched off (tests that watch the program's own release), the
// end neither releases nor stops the events that follow.
TEST(KeybdEvent, TheEndSwitchedOffDoesNothing) {
    RecordSink sink;
    ScopedKeySink use(sink);
    set_release_at_end(false);
    keybd_event(VK_RIGHT, 1, 0, 0);
    end_key_events();
    keybd_event(VK_RIGHT, 1, KEYEVENTF_KEYUP, 0);
    set_release_at_end(true);
    std::vector<KeyEvent> got = sink.events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].down());
    EXPECT_FALSE(got[1].down());
}

// keybd_event hands every event on as it was made, a key-up of a key not down included.
TEST(KeybdEvent, EveryEventReachesTheSinkUnchanged) {
    RecordSink sink;
    ScopedKeySink use(sink);
    keybd_event(VK_RIGHT, 1, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_LWIN, 1, 0, 0);
    keybd_event(0x86, 2, KEYEVENTF_EXTENDEDKEY, 7);
    keybd_event(VK_LWIN, 1, KEYEVENTF_KEYUP, 0);
    std::vector<KeyEvent> got = sink.events();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].vk, VK_RIGHT);
    EXPECT_FALSE(got[0].down());
    EXPECT_EQ(got[1].vk, VK_LWIN);
    EXPECT_TRUE(got[1].down());
    EXPECT_EQ(got[2].vk, 0x86);
    EXPECT_EQ(got[2].scan, 2);
    EXPECT_EQ(got[2].flags, static_cast<DWORD>(KEYEVENTF_EXTENDEDKEY));
    EXPECT_EQ(got[2].extra, 7u);
    EXPECT_EQ(got[3].vk, VK_LWIN);
    EXPECT_FALSE(got[3].down());
}

} // namespace
} // namespace platform
