#include "driver_state.h"
#include "input/key_sink.h"
#include "key_emitter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One sample handed to EmitKeys and the events it must send, written "d26 u86" (d = down,
// u = up, two hex digits). A step may first change a key map slot ("slot" >= 0).
struct Step {
    DWORD buttons;
    int x, y;
    const char* events;
    int slot = -1;
    BYTE code = 0;
};

struct Scenario {
    const char* name;
    LONG x_state, y_state; // remembered state before the first step
    DWORD button_state;
    std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::string Describe(const std::vector<platform::KeyEvent>& events) {
    std::ostringstream out;
    for (size_t i = 0; i < events.size(); i++) {
        char word[8];
        std::snprintf(word, sizeof word, "%c%02x", events[i].down() ? 'd' : 'u', events[i].vk);
        out << (i ? " " : "") << word;
    }
    return out.str();
}

class EmitterScenario : public ::testing::TestWithParam<Scenario> {
  protected:
    void SetUp() override { ResetDriverState(); }
    platform::RecordSink sink;
    platform::ScopedKeySink installed{sink};
};

TEST_P(EmitterScenario, SendsExactlyTheseEvents) {
    const Scenario& sc = GetParam();
    DriverState.XState = sc.x_state;
    DriverState.YState = sc.y_state;
    DriverState.ButtonState = sc.button_state;
    for (size_t i = 0; i < sc.steps.size(); i++) {
        const Step& st = sc.steps[i];
        if (st.slot >= 0) DriverState.KeyMap[st.slot] = st.code;
        sink.clear();
        EmitKeys(st.buttons, st.x, st.y);
        auto events = sink.events();
        EXPECT_EQ(Describe(events), st.events) << "step " << i;
        for (const auto& e : events) {
            EXPECT_EQ(e.scan, 1);
            EXPECT_EQ(e.extra, 0u);
            EXPECT_TRUE(e.flags == 0 || e.flags == KEYEVENTF_KEYUP);
        }
    }
}

// The states a step leaves behind, checked after the whole scenario where it matters.
INSTANTIATE_TEST_SUITE_P(
    Emitter, EmitterScenario,
    ::testing::Values(
        Scenario{"DeadZoneRight", 0, 0, 0, {{0, 32, 0, ""}, {0, 33, 0, "d27"}, {0, 63, 0, ""}}},
        Scenario{"DeadZoneLeft", 0, 0, 0, {{0, -32, 0, ""}, {0, -33, 0, "d25"}, {0, -64, 0, ""}}},
        Scenario{"ReversalRightToLeft", 0, 0, 0, {{0, 40, 0, "d27"}, {0, -40, 0, "u27 d25"}}},
        Scenario{"ReversalLeftToRight", 0, 0, 0, {{0, -40, 0, "d25"}, {0, 40, 0, "u25 d27"}}},
        Scenario{"ReleaseRight", 0, 0, 0, {{0, 40, 0, "d27"}, {0, 0, 0, "u27"}, {0, 32, 0, ""}}},
        Scenario{"ReleaseLeft", 0, 0, 0, {{0, -40, 0, "d25"}, {0, -32, 0, "u25"}}},
        Scenario{"PositiveYIsUp", 0, 0, 0, {{0, 0, 40, "d26"}, {0, 0, 0, "u26"}}},
        Scenario{"NegativeYIsDown", 0, 0, 0, {{0, 0, -40, "d28"}, {0, 0, 0, "u28"}}},
        Scenario{"VerticalReversal", 0, 0, 0, {{0, 0, 33, "d26"}, {0, 0, -33, "u26 d28"},
                                               {0, 0, 33, "u28 d26"}}},
        Scenario{"HardwareButtonPressedBehindLwin", 0, 0, 0,
                 {{0x001, 0, 0, "d5b d86"}, {0x001, 0, 0, ""}, {0x000, 0, 0, "u86"}}},
        Scenario{"PlainCodeHasNoLwin", 0, 0, 0,
                 {{0x002, 0, 0, "d20", 5, 0x20}, {0x000, 0, 0, "u20"}}},
        Scenario{"LwinOnlyFromEightyUp", 0, 0, 0,
                 {{0x001, 0, 0, "d7f", 4, 0x7F}, {0x002, 0, 0, "u7f d5b d80", 5, 0x80}}},
        Scenario{"ButtonOneBeforeButtonTen", 0, 0, 0,
                 {{0x201, 0, 0, "d5b d86 d5b dc9"}, {0x000, 0, 0, "u86 uc9"}}},
        Scenario{"AllTenButtonsInOrder", 0, 0, 0,
                 {{0x3FF, 0, 0,
                   "d5b d86 d5b dc1 d5b dc2 d5b dc3 d5b dc4 d5b dc5 d5b dc6 d5b dc7 d5b dc8 d5b dc9"}}},
        Scenario{"HorizontalThenVerticalThenButtons", 0, 0, 0,
                 {{0x004, 40, -40, "d27 d28 d5b dc2"}, {0x000, -40, 40, "u27 d25 u28 d26 uc2"}}},
        Scenario{"KeyUpUsesTheCodeMappedAtRelease", 0, 0, 0,
                 {{0, 40, 0, "d27"}, {0, 0, 0, "u44", 3, 0x44},
                  {0x008, 0, 0, "d5b dc3"}, {0x000, 0, 0, "u30", 7, 0x30}}},
        // Raw coordinates left behind while transmission was off.
        Scenario{"RawPositiveXStateSendsKeyUpRight", 5, 0, 0, {{0, 0, 0, "u27"}}},
        Scenario{"RawNegativeXStateSendsKeyUpLeft", -7, 0, 0, {{0, 0, 0, "u25"}}},
        Scenario{"RawXStateThenPushLeft", 40, 0, 0, {{0, -40, 0, "u27 d25"}}},
        Scenario{"RawXStateEqualToDirection", 1, 0, 0, {{0, 40, 0, ""}}},
        Scenario{"RawYStateSendsKeyUpDown", 0, 12, 0, {{0, 0, 0, "u28"}}},
        Scenario{"RawNegativeYStateSendsKeyUpUp", 0, -12, 0, {{0, 0, 0, "u26"}}},
        Scenario{"ButtonHeldFromBeforeSendsOnlyItsRelease", 0, 0, 0x001,
                 {{0x001, 0, 0, ""}, {0x000, 0, 0, "u86"}}},
        Scenario{"HeldDirectionStaysHeld", 0, 0, 0, {{0, 50, 0, "d27"}, {0, 60, 0, ""},
                                                     {0, 33, 0, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmitKeys, RemembersDirectionsAndButtons) {
    ResetDriverState();
    platform::RecordSink sink;
    platform::ScopedKeySink installed{sink};
    EmitKeys(0x3FF, -50, 50);
    EXPECT_EQ(DriverState.XState, -1);
    EXPECT_EQ(DriverState.YState, -1); // Up
    EXPECT_EQ(DriverState.ButtonState, 0x3FFu);
    EmitKeys(0, 10, -50);
    EXPECT_EQ(DriverState.XState, 0);
    EXPECT_EQ(DriverState.YState, 1); // Down
    EXPECT_EQ(DriverState.ButtonState, 0u);
}

// No VK_LWIN key-up, ever, whatever the sequence of presses and releases.
TEST(EmitKeys, NeverReleasesTheWindowsKey) {
    ResetDriverState();
    platform::RecordSink sink;
    platform::ScopedKeySink installed{sink};
    unsigned seed = 12345;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 1103515245u + 12345u;
        EmitKeys((seed >> 8) & 0x3FF, (int)((seed >> 4) % 128) - 64, (int)((seed >> 12) % 128) - 64);
    }
    int lwin_down = 0;
    for (const auto& e : sink.events()) {
        if (e.vk != VK_LWIN) continue;
        EXPECT_TRUE(e.down());
        lwin_down++;
    }
    EXPECT_GT(lwin_down, 0);
}

} // namespace
