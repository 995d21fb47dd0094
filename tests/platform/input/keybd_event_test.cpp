#include "input/key_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

class HeldCounter final : public KeySink {
  public:
    void key(const KeyEvent& e) override { held += e.down() ? 1 : -1; }
    void release_all() override { held = 0; }
    int held = 0;
};

// After the process-end release no key can go down again, whichever thread sends it. Run in a
// child process: the end is for good.
TEST(KeybdEventDeathTest, NothingGoesDownAfterTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HeldCounter sink;
            ScopedKeySink use(sink);
            keybd_event(VK_RIGHT, 1, 0, 0);
            keybd_event('A', 1, 0, 0);
            int before = sink.held;
            end_key_events();
            keybd_event(VK_LEFT, 1, 0, 0);
            std::exit(before == 2 && sink.held == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(KeybdEvent, ReleaseAllKeepsTheSinkWorking) {
    HeldCounter sink;
    ScopedKeySink use(sink);
    keybd_event(VK_RIGHT, 1, 0, 0);
    release_all_keys();
    EXPECT_EQ(sink.held, 0);
    keybd_event(VK_LEFT, 1, 0, 0);
    EXPECT_EQ(sink.held, 1);
}

} // namespace
} // namespace platform
