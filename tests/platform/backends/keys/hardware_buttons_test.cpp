// The hardware-button rule: sequences of events in, events out of the filter.
#include "backends/keys/hardware_buttons.h"
#include "input/held_keys.h"
#include "kernel/clock.h"

#include "support/case_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace platform {
namespace {

// Records what the filter passes on, as "+86" / "-86" ("@ms" appended when asked), and the
// process end as "[" (ending) and "]" (ended).
class Recorder final : public KeySink {
  public:
    explicit Recorder(clock_us origin) : origin_(origin) {}
    void key(const KeyEvent& e) override {
        std::lock_guard<std::mutex> lock(mutex_);
        char text[32];
        std::snprintf(text, sizeof text, "%c%02x@%lld", e.down() ? '+' : '-',
                      static_cast<unsigned>(e.vk),
                      static_cast<long long>((e.time_us - origin_) / 1000));
        out_.push_back(text);
    }
    void ending() override {
        std::lock_guard<std::mutex> lock(mutex_);
        out_.push_back("[");
    }
    void ended() override {
        std::lock_guard<std::mutex> lock(mutex_);
        out_.push_back("]");
    }
    std::vector<std::string> out() {
        std::lock_guard<std::mutex> lock(mutex_);
        return out_;
    }

  private:
    std::mutex mutex_;
    clock_us origin_;
    std::vector<std::string> out_;
};

struct Case {
    const char* name;
    const char* in;  // +XX key-down, -XX key-up, ~MS wait, E the process end
    const char* out; // +XX / -XX, with @MS (since the start) where the time matters
};

const Case kCases[] = {
    {"hardware button is its own key", "+5b +86 -86", "+86 -86"},
    {"two hardware buttons in one frame", "+5b +c1 +5b +c9 -c1 -c9", "+c1 +c9 -c1 -c9"},
    {"lowest code that takes the prefix", "+5b +80", "+80"},
    {"prefix still inside its window", "+5b ~99 +86", "+86"},
    {"lone lwin becomes a super tap at the window's end", "+5b ~200", "+5b@100 -5b@100"},
    {"lwin released quickly is a tap", "+5b ~20 -5b", "+5b@20 -5b@20"},
    {"lwin held long is a tap, its key-up dropped", "+5b ~500 -5b", "+5b@100 -5b@100"},
    {"lwin then a code below 0x80", "+5b +7f -7f", "+5b -5b +7f -7f"},
    {"lwin then a key-up of a high code", "+5b -86", "+5b -5b -86"},
    {"two lwin downs then a high code", "+5b +5b +86", "+5b -5b +86"},
    {"high code after the window is no prefix", "+5b ~150 +86 -86",
     "+5b@100 -5b@100 +86@150 -86@150"},
    {"lone lwin key-up is dropped", "-5b", ""},
    {"other keys pass unchanged", "+27 -27 +86 -86 +0d", "+27 -27 +86 -86 +0d"},
    {"right win is no prefix", "+5c +86 -86 -5c", "+5c +86 -86 -5c"},
    {"end forgets a held-back lwin", "+5b E ~200", "[ ]"},
    {"end releases through the filter", "+27 E", "+27 [ -27 ]"},
    {"hardware button held at the end is released alone", "+5b +86 E", "+86 [ -86 ]"},
    {"lwin held back at the end is no super tap", "+27 +5b E ~200", "+27 [ -27 ]"},
    {"nothing after the end", "+27 E +5b +86 ~200", "+27 [ -27 ]"},
};

class HardwareButtonRule : public testing::TestWithParam<Case> {};

TEST_P(HardwareButtonRule, EventsOut) {
    const Case& c = GetParam();
    VirtualClock clock(1'000'000);
    ScopedClock use_clock(clock);
    // Time moves only while this thread waits too, so a window ends only at a "~".
    VirtualClock::Participant me(clock);
    Recorder recorder(clock.now_us());
    std::vector<std::string> out;
    {
        HardwareButtonFilter filter(recorder);
        HeldKeys keys; // what keybd_event keeps in front of the sink in use
        for (const std::string& t : split(c.in)) {
            unsigned value = 0;
            if (t == "E") {
                keys.end(filter, now_us());
            } else if (t[0] == '~') {
                sleep_ms(std::stoi(t.substr(1)));
            } else {
                ASSERT_EQ(std::sscanf(t.c_str() + 1, "%x", &value), 1) << t;
                keys.pass(filter, KeyEvent{static_cast<BYTE>(value), 1,
                                           t[0] == '-' ? KEYEVENTF_KEYUP : 0u, 0, now_us()});
            }
        }
        out = recorder.out();
    }
    std::vector<std::string> expected = split(c.out);
    ASSERT_EQ(out.size(), expected.size()) << testing::PrintToString(out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::string& want = expected[i];
        std::string got =
            want.find('@') == std::string::npos ? out[i].substr(0, out[i].find('@')) : out[i];
        EXPECT_EQ(got, want) << "event " << i << " of " << testing::PrintToString(out);
    }
    // Whatever came in, Super never stays down: every VK_LWIN key-down is followed at once by
    // its key-up.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].rfind("+5b", 0) == 0) {
            ASSERT_LT(i + 1, out.size());
            EXPECT_EQ(out[i + 1].rfind("-5b", 0), 0u) << testing::PrintToString(out);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, HardwareButtonRule, testing::ValuesIn(kCases),
                         case_name<testing::TestParamInfo<Case>>);

// The filter's window thread ends with it, also while a VK_LWIN is held back.
TEST(HardwareButtonFilter, DestroyedWithLwinHeldBack) {
    VirtualClock clock;
    ScopedClock use_clock(clock);
    VirtualClock::Participant me(clock);
    Recorder recorder(0);
    {
        HardwareButtonFilter filter(recorder);
        filter.key(KeyEvent{VK_LWIN, 1, 0, 0, now_us()});
    }
    EXPECT_TRUE(recorder.out().empty());
}

} // namespace
} // namespace platform
