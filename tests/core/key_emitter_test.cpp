#include "driver_state.h"
#include "key_emitter.h"
#include "support/key_text.h"
#include "support/record_sink.h"

#include <gtest/gtest.h>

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

using testing_support::KeyText;

// Every test starts from a fresh record and leaves one behind, so that the tests of this binary
// do not depend on their order.
class Emitter : public ::testing::Test {
  protected:
    void SetUp() override { ResetDriverState(); }
    void TearDown() override { ResetDriverState(); }
    platform::RecordSink sink;
    platform::ScopedKeySink installed{sink};
};

class EmitterScenario : public Emitter, public ::testing::WithParamInterface<Scenario> {};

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
        EXPECT_EQ(KeyText(events), st.events) << "step " << i;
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
        // A key goes up under the code it went down with, whatever the key map says by then;
        // the next press takes the new code.
        Scenario{"KeyUpUsesTheCodePressed", 0, 0, 0,
                 {{0, 40, 0, "d27"}, {0, 0, 0, "u27", 3, 0x44}, {0, 40, 0, "d44"},
                  {0, 0, 0, "u44"}, {0x008, 0, 0, "d5b dc3"}, {0x000, 0, 0, "uc3", 7, 0x30},
                  {0x008, 0, 0, "d30"}}},
        Scenario{"ReversalReleasesTheCodePressed", 0, 0, 0,
                 {{0, 0, 40, "d26"}, {0, 0, -40, "u26 d5a", 1, 0x5A},
                  {0, 0, 40, "u5a d41", 0, 0x41}}},
        // The code of a hardware key changed to a plain one while held: its release is the old
        // code's, and no VK_LWIN goes with the next plain press.
        Scenario{"HardwareKeyRemappedWhileHeld", 0, 0, 0,
                 {{0x001, 0, 0, "d5b d86"}, {0x000, 0, 0, "u86", 4, 0x20}, {0x001, 0, 0, "d20"}}},
        // Raw coordinates left behind while transmission was off.
        Scenario{"RawPositiveXStateSendsKeyUpRight", 5, 0, 0, {{0, 0, 0, "u27"}}},
        Scenario{"RawNegativeXStateSendsKeyUpLeft", -7, 0, 0, {{0, 0, 0, "u25"}}},
        Scenario{"RawXStateThenPushLeft", 40, 0, 0, {{0, -40, 0, "u27 d25"}}},
        Scenario{"RawXStateEqualToDirection", 1, 0, 0, {{0, 40, 0, ""}}},
        Scenario{"RawYStateSendsKeyUpDown", 0, 12, 0, {{0, 0, 0, "u28"}}},
        Scenario{"RawNegativeYStateSendsKeyUpUp", 0, -12, 0, {{0, 0, 0, "u26"}}},
        Scenario{"ButtonHeldFromBeforeSendsOnlyItsRelease", 0, 0, 0x001,
                 {{0x001, 0, 0, ""}, {0x000, 0, 0, "u86"}}},
        // Nothing was pressed for it (transmission was off): its current code goes up.
        Scenario{"ButtonHeldFromBeforeReleasesItsCurrentCode", 0, 0, 0x002,
                 {{0x002, 0, 0, "", 5, 0x31}, {0x000, 0, 0, "u31"}}},
        Scenario{"HeldDirectionStaysHeld", 0, 0, 0, {{0, 50, 0, "d27"}, {0, 60, 0, ""},
                                                     {0, 33, 0, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Emitter, RemembersDirectionsAndButtons) {
    EmitKeys(0x3FF, -50, 50);
    EXPECT_EQ(DriverState.XState, -1);
    EXPECT_EQ(DriverState.YState, -1); // Up
    EXPECT_EQ(DriverState.ButtonState, 0x3FFu);
    EmitKeys(0, 10, -50);
    EXPECT_EQ(DriverState.XState, 0);
    EXPECT_EQ(DriverState.YState, 1); // Down
    EXPECT_EQ(DriverState.ButtonState, 0u);
}

// No VK_LWIN key-up, ever, whatever the sequence of presses and releases; and with the key
// map changing under held keys, every key that went down comes up under its own code once the
// held keys are released.
TEST_F(Emitter, NeverReleasesTheWindowsKeyAndPairsEveryOtherKey) {
    unsigned seed = 12345;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 1103515245u + 12345u;
        if (i % 7 == 0) { // any code but VK_LWIN itself, which would blur the prefix
            BYTE code = BYTE(seed >> 16);
            DriverState.KeyMap[(seed >> 3) % KEYMAP_SLOTS] = code == VK_LWIN ? 0x41 : code;
        }
        EmitKeys((seed >> 8) & 0x3FF, (int)((seed >> 4) % 128) - 64, (int)((seed >> 12) % 128) - 64);
    }
    ReleaseHeldKeys();
    EXPECT_EQ(testing_support::UnpairedKeys(sink.events()), "");
    int lwin_down = 0;
    for (const auto& e : sink.events()) {
        if (e.vk != VK_LWIN) continue;
        EXPECT_TRUE(e.down());
        lwin_down++;
    }
    EXPECT_GT(lwin_down, 0);
}

// What the reader sends when it stops trusting the pad: the key-up of each held key, in slot
// order, under the code it was pressed with; nothing for what is not held, nor a second time.
struct ReleaseCase {
    const char* name;
    DWORD buttons;
    int x, y;
    int remap_slot; // changed to 0x41 after the press (-1: none)
    const char* released;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class Release : public Emitter, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(Release, SendsTheKeyUpOfEachHeldKeyOnce) {
    const ReleaseCase& c = GetParam();
    EmitKeys(c.buttons, c.x, c.y);
    if (c.remap_slot >= 0) DriverState.KeyMap[c.remap_slot] = 0x41;
    sink.clear();
    ReleaseHeldKeys();
    EXPECT_EQ(KeyText(sink.events()), c.released);
    for (const auto& e : sink.events()) {
        EXPECT_EQ(e.scan, 1);
        EXPECT_EQ(e.flags, DWORD(KEYEVENTF_KEYUP));
    }
    sink.clear();
    ReleaseHeldKeys();
    EXPECT_EQ(KeyText(sink.events()), "") << "released twice";
    // What was released is at the centre and up: the pad letting go sends nothing more.
    EXPECT_EQ(DriverState.XState, 0);
    EXPECT_EQ(DriverState.YState, 0);
    EXPECT_EQ(DriverState.ButtonState, 0u);
    EmitKeys(0, 0, 0);
    EXPECT_EQ(KeyText(sink.events()), "") << "released twice";
}

// Only what the driver pressed is forgotten: a button pressed while transmission was off (in
// the remembered state, never sent) keeps its place, and its release still sends its key-up.
TEST_F(Emitter, ReleaseKeepsTheStateOfKeysItDidNotPress) {
    EmitKeys(0x001, 40, 0);                                    // Right and Button 1, sent
    DriverState.ButtonState = DriverState.ButtonState | 0x004; // Button 3, recorded raw
    ReleaseHeldKeys();
    EXPECT_EQ(KeyText(sink.events()), "d27 d5b d86 u27 u86");
    EXPECT_EQ(DriverState.XState, 0);
    EXPECT_EQ(DriverState.ButtonState, 0x004u);
    sink.clear();
    EmitKeys(0x004, 40, 0); // the stick still pushed: pressed again; Button 3 unchanged
    EXPECT_EQ(KeyText(sink.events()), "d27");
    EmitKeys(0, 0, 0);
    EXPECT_EQ(KeyText(sink.events()), "d27 u27 uc2");
}

INSTANTIATE_TEST_SUITE_P(
    Emitter, Release,
    ::testing::Values(ReleaseCase{"NothingHeld", 0, 0, 0, -1, ""},
                      ReleaseCase{"SlotOrderDownRightThenButtons", 0x201, 40, -40, -1,
                                  "u28 u27 u86 uc9"},
                      ReleaseCase{"UpAndLeft", 0, -40, 40, -1, "u26 u25"},
                      ReleaseCase{"UnderTheCodePressed", 0x004, 40, 0, 3, "u27 uc2"},
                      ReleaseCase{"ButtonRemapped", 0x004, 0, 0, 6, "uc2"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
