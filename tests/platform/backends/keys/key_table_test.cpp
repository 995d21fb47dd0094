/*
 * Checks the table that gives each Windows key code its Linux key, key name and X keysym. The
 * tests go through it both ways: from codes to entries with find_key_mapping, and over the entries
 * of key_table() back to their codes. The last test covers the warning for codes whose events are
 * dropped, which keeps state between calls.
 */
#include "backends/keys/key_table.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>

namespace platform {
namespace {

// Both ends are included, so range(0xC1, 0xCF) gives 15 codes.
std::vector<BYTE> range(BYTE first, BYTE last) {
    std::vector<BYTE> codes;
    // The counter is wider than BYTE: with last at 0xFF, a BYTE would wrap to 0 and the loop would
    // never end.
    for (unsigned c = first; c <= last; ++c)
        codes.push_back(static_cast<BYTE>(c));
    return codes;
}

// The codes a user of the Configure dialog is told they can use.
std::vector<BYTE> required_codes() {
    std::vector<BYTE> codes = {VK_BACK,   VK_TAB,   VK_RETURN, VK_SHIFT,  VK_CONTROL,  VK_MENU,
                               VK_ESCAPE, VK_SPACE, VK_PRIOR,  VK_NEXT,   VK_END,      VK_HOME,
                               VK_LEFT,   VK_UP,    VK_RIGHT,  VK_DOWN,   VK_INSERT,   VK_DELETE,
                               VK_LWIN,   VK_RWIN,  VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                               VK_LMENU,  VK_RMENU, 0x86};
    // VK_NUMPAD0 to VK_DIVIDE is one unbroken run of codes, so it takes in the keypad's operator
    // keys as well as its digits.
    for (auto r : {range('0', '9'), range('A', 'Z'), range(VK_NUMPAD0, VK_DIVIDE),
                   range(VK_F1, VK_F24), range(0xC1, 0xCF)}) {
        codes.insert(codes.end(), r.begin(), r.end());
    }
    return codes;
}

TEST(KeyTable, EveryRequiredCodeIsMapped) {
    for (BYTE vk : required_codes()) {
        EXPECT_NE(find_key_mapping(vk), nullptr) << "code 0x" << std::hex << int(vk);
    }
}

TEST(KeyTable, EveryMappingHasALinuxKeyAnXKeyAndAKeysym) {
    for (const KeyMapping& m : key_table()) {
        // Compares addresses, not contents: if two entries had the same code, the lookup could
        // return only one of them and the other would fail here.
        EXPECT_EQ(find_key_mapping(m.vk), &m);
        EXPECT_GT(m.linux_code, 0);
        // X key codes end at 255 and are the Linux code + 8: higher keys cannot reach X.
        EXPECT_LE(m.linux_code, 247) << m.linux_name;
        EXPECT_NE(m.keysym, 0u) << m.linux_name;
        EXPECT_EQ(std::string(m.linux_name).rfind("KEY_", 0), 0u);
    }
}

TEST(KeyTable, UnmappedCodes) {
    for (BYTE vk : {0x00, 0x07, 0x5E, 0x88, 0xFF}) {
        EXPECT_EQ(find_key_mapping(static_cast<BYTE>(vk)), nullptr) << vk;
    }
}

TEST(KeyTable, NamedKeysAreTheKeysOfThatName) {
    // The rows sit where counting up from a neighbour goes wrong. Linux puts KEY_0 after KEY_9,
    // while '0' comes before '9', and KEY_F13 does not follow KEY_F12 although 0x7C follows 0x7B.
    struct Row {
        BYTE vk;
        unsigned linux_code;
    } rows[] = {{VK_RIGHT, KEY_RIGHT}, {VK_RETURN, KEY_ENTER}, {'A', KEY_A},
                {'0', KEY_0},          {'9', KEY_9},           {VK_F1, KEY_F1},
                {0x7B, KEY_F12},       {0x7C, KEY_F13},        {VK_F24, KEY_F24},
                {VK_NUMPAD0, KEY_KP0}, {VK_ESCAPE, KEY_ESC},   {VK_LWIN, KEY_LEFTMETA}};
    for (const Row& r : rows) {
        ASSERT_NE(find_key_mapping(r.vk), nullptr);
        EXPECT_EQ(find_key_mapping(r.vk)->linux_code, r.linux_code) << int(r.vk);
    }
}

// The ten buttons' default codes must stay ten different keys, none that a desktop acts on
// (F13 opens tools, F20 mutes the microphone, F21-F23 switch the touchpad).
TEST(KeyTable, HardwareButtonsAreDistinctAndHarmless) {
    std::set<unsigned> seen;
    for (BYTE vk : range(0xC1, 0xCF))
        seen.insert(find_key_mapping(vk)->linux_code);
    seen.insert(find_key_mapping(0x86)->linux_code);
    // 15 codes from the range plus 0x86. The set drops duplicates, so two codes sharing a Linux
    // key would make it smaller.
    EXPECT_EQ(seen.size(), 16u);
    for (unsigned bad : {KEY_F13, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_LEFTMETA, KEY_SLEEP}) {
        EXPECT_EQ(seen.count(bad), 0u) << bad;
    }
}

TEST(KeyTable, DroppedCodeIsReportedOncePerCode) {
    // Codes already warned about are remembered across calls, so an earlier warning for 0xE7 in
    // this process would otherwise swallow the first line expected below.
    forget_dropped_key_warnings();
    testing::internal::CaptureStderr();
    warn_dropped_key_once(0xE7, "has no Linux key");
    warn_dropped_key_once(0xE7, "has no Linux key");
    warn_dropped_key_once(0xE8, "has no key on the X server");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "corvane: keys: key code 0xe7 has no Linux key; its events are dropped\n"
                   "corvane: keys: key code 0xe8 has no key on the X server; its events are "
                   "dropped\n");
}

} // namespace
} // namespace platform
