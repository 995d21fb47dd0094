// The words of --set, the lines of --settings, and the settings read and written through the
// registry the same way as the driver's own load and save (compared over the same hives).
#include "start/settings_command.h"

#include "driver_state.h"
#include "backends/keys/key_table.h"
#include "backends/registry/memory_registry.h"
#include "settings_store.h"

#include <gtest/gtest.h>

#ifdef SETTINGS_TEST_HAVE_X11
#include <X11/Xlib.h>
#endif

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::DriverSettings;
using platform::SettingChange;
using What = SettingChange::What;
using Bytes = std::vector<BYTE>;

// --- Words of --set ------------------------------------------------------------------------

struct GoodWord {
    const char* word;
    What what;
    // Index into the key map: 0 to 3 are Up, Down, Left and Right, and 4 to 13 are Button1 to
    // Button10. For the two options it is a filler.
    int slot;
    // A key code from 0x00 to 0xFF for a key, or 0 or 1 for an option.
    int value;
};

void PrintTo(const GoodWord& c, std::ostream* os) {
    *os << c.word;
}

class GoodWords : public ::testing::TestWithParam<GoodWord> {};

// Parsing changes no settings; it gives back a SettingChange that apply_setting_change carries out
// later.
TEST_P(GoodWords, Parse) {
    std::string error;
    std::optional<SettingChange> change = platform::parse_setting_word(GetParam().word, error);
    ASSERT_TRUE(change) << error;
    EXPECT_EQ(change->what, GetParam().what);
    // An option has no slot, so the slot is compared for keys alone.
    if (GetParam().what == What::key) {
        EXPECT_EQ(change->slot, GetParam().slot);
    }
    EXPECT_EQ(change->value, GetParam().value);
}

// A value with 0x or 0X in front is a code in hex, and anything else is looked up as a key name.
// That is why Button6=1 gives 0x31, the key 1, and not code 1. Names of controls, keys and options
// match in any case.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodWords,
    ::testing::Values(GoodWord{"Up=0x26", What::key, 0, 0x26},
                      GoodWord{"up=LEFT", What::key, 0, 0x25},
                      GoodWord{"DOWN=0x1b", What::key, 1, 0x1B},
                      GoodWord{"Left=0X5", What::key, 2, 0x05}, // one digit, as in the dialog
                      GoodWord{"Right=0x00", What::key, 3, 0x00},
                      GoodWord{"Button1=0xff", What::key, 4, 0xFF},
                      GoodWord{"button10=space", What::key, 13, 0x20},
                      GoodWord{"Button2=A", What::key, 5, 0x41}, // the key a, in any case
                      GoodWord{"Button3=f5", What::key, 6, 0x74},
                      GoodWord{"Button4=xf86launch1", What::key, 7, 0x86},
                      GoodWord{"Button5=XF86Launch9", What::key, 8, 0xC8},
                      GoodWord{"Button6=1", What::key, 9, 0x31},    // the key 1, not a code
                      GoodWord{"Button7=F19", What::key, 10, 0x82}, // shared with 0xC9: the lower
                      GoodWord{"Button8=Shift_L", What::key, 11, 0x10},
                      GoodWord{"Button9=KP_Separator", What::key, 12, 0x6C},
                      GoodWord{"TransmitKeys=on", What::transmit_keys, 0, 1},
                      GoodWord{"transmitkeys=OFF", What::transmit_keys, 0, 0},
                      GoodWord{"TransmitKeys=true", What::transmit_keys, 0, 1},
                      GoodWord{"TransmitKeys=No", What::transmit_keys, 0, 0},
                      GoodWord{"ShowDiagnostics=1", What::show_diagnostics, 0, 1},
                      GoodWord{"SHOWDIAGNOSTICS=false", What::show_diagnostics, 0, 0},
                      GoodWord{"ShowDiagnostics=yes", What::show_diagnostics, 0, 1},
                      GoodWord{"ShowDiagnostics=0", What::show_diagnostics, 0, 0}));

// The word is what the user typed after --set; it must come back in quotes inside the reason.
struct BadWord {
    const char* word;
    const char* says; // a piece of the reason besides the word itself
};

void PrintTo(const BadWord& c, std::ostream* os) {
    *os << c.word;
}

class BadWords : public ::testing::TestWithParam<BadWord> {};

TEST_P(BadWords, AreRefusedInOneLineNamingTheWord) {
    std::string error;
    EXPECT_FALSE(platform::parse_setting_word(GetParam().word, error));
    // For the empty word this looks for a pair of quotes with nothing between them, so even that
    // case must quote its input.
    EXPECT_NE(error.find(std::string("'") + GetParam().word + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// The cases mark the edges of the accepted words: Button11 is one past the last button, 0x100 is
// one more than a byte holds, and 2 is not a switch value although 0 and 1 are. In =0x26 the
// missing name is reported, as an empty one, rather than the value.
INSTANTIATE_TEST_SUITE_P(
    Table, BadWords,
    ::testing::Values(
        BadWord{"Jump=space", "no control or option called 'Jump'"},
        BadWord{"Button11=a", "no control or option called 'Button11'"},
        BadWord{"Button=a", "no control or option"},
        BadWord{"=0x26", "no control or option called ''"}, BadWord{"Up", "not NAME=VALUE"},
        BadWord{"", "not NAME=VALUE"}, BadWord{"Up=", "no value"},
        BadWord{"TransmitKeys=", "no value"}, BadWord{"Up=jump", "'jump' is neither a key code"},
        BadWord{"Up=0x100", "'0x100' is neither a key code"},
        BadWord{"Up=0x", "neither a key code"}, BadWord{"Up=0xg1", "neither a key code"},
        BadWord{"Up=0x-1", "neither a key code"},
        BadWord{"Up=26", "neither a key code"}, // hex needs its 0x
        BadWord{"Up=KEY_UP", "neither a key code"}, BadWord{"Up=Left Right", "neither a key code"},
        BadWord{"TransmitKeys=maybe", "TransmitKeys takes on or off"},
        BadWord{"ShowDiagnostics=0x01", "ShowDiagnostics takes on or off"},
        BadWord{"ShowDiagnostics=2", "takes on or off"}));

// --- Lines of --settings -------------------------------------------------------------------

TEST(SettingsLines, ShowTheDefaultsWithTheirKeyNames) {
    // Fixes the order as well as the text: the fourteen keys by slot, then the two options. A key
    // line is NAME=0xHH followed by a space and the key's name; an option line has no second word.
    EXPECT_EQ(
        platform::settings_lines(DriverSettings{}),
        (std::vector<std::string>{
            "Up=0x26 Up", "Down=0x28 Down", "Left=0x25 Left", "Right=0x27 Right",
            "Button1=0x86 XF86Launch1", "Button2=0xC1 XF86Launch2", "Button3=0xC2 XF86Launch3",
            "Button4=0xC3 XF86Launch4", "Button5=0xC4 XF86Launch5", "Button6=0xC5 XF86Launch6",
            "Button7=0xC6 XF86Launch7", "Button8=0xC7 XF86Launch8", "Button9=0xC8 XF86Launch9",
            "Button10=0xC9 F19", "TransmitKeys=on", "ShowDiagnostics=off"}));
}

// Every byte in every slot, and both options: the first word of each line, as it stands, is a
// word --set takes, and gives back what was shown.
TEST(SettingsLines, FirstWordsAreWordsOfSet) {
    // Each slot gets a different code in one round, wrapping at a byte: with code 250, slot 13
    // holds 263 & 0xFF, which is 7. Over the 256 rounds each slot sees each byte.
    for (int code = 0; code < 256; code++) {
        DriverSettings shown;
        for (int slot = 0; slot < platform::kSettingsKeySlots; slot++)
            shown.keys[slot] = static_cast<BYTE>((code + slot) & 0xFF);
        // The two lowest bits of the counter drive the options, so all four combinations come up;
        // code 2 gives transmit off and diagnostics on.
        shown.transmit_keys = code & 1;
        shown.show_diagnostics = code & 2;
        // Starts with both options the wrong way round, so a missing option line cannot pass by
        // luck.
        DriverSettings back{{}, !shown.transmit_keys, !shown.show_diagnostics};
        for (const std::string& line : platform::settings_lines(shown)) {
            std::string error;
            // A line without a space, such as an option's, gives npos from find, and substr then
            // returns the whole line.
            std::optional<SettingChange> change =
                platform::parse_setting_word(line.substr(0, line.find(' ')), error);
            ASSERT_TRUE(change) << line << ": " << error;
            platform::apply_setting_change(*change, back);
        }
        ASSERT_EQ(back, shown) << "code " << code;
    }
    // A code with no table entry is shown without a name, and the line is then just the word
    // itself.
    DriverSettings unnamed;
    unnamed.keys[0] = 0x05; // no key of the table
    EXPECT_EQ(platform::settings_lines(unnamed)[0], "Up=0x05");
}

// The names shown are the ones --set takes back: each names its own code, or a lower one with
// the same name, and no two different names are the same but for case.
TEST(KeyNames, NameTheirCodesAndDifferBeyondCase) {
    // Names go into both sets, folded to lower case in this one and as they stand in the other;
    // the sizes are compared at the end.
    std::set<std::string> folded_names;
    std::set<std::string> names;
    for (const platform::KeyMapping& m : platform::key_table()) {
        std::string name = platform::keysym_name(m);
        ASSERT_FALSE(name.empty());
        names.insert(name);
        std::string folded;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        for (char c : name)
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        folded_names.insert(folded);
        std::string error;
        std::optional<SettingChange> change = platform::parse_setting_word("Up=" + name, error);
        ASSERT_TRUE(change) << name << ": " << error;
        // Less or equal, not equal, because two codes can share a name: F19 is shown for 0xC9 but
        // is read back as 0x82.
        EXPECT_LE(change->value, m.vk) << name;
        // Looks up the code that was read back and requires the same name, so a shared name leads
        // to an entry that is shown alike.
        EXPECT_EQ(platform::keysym_name(*platform::find_key_mapping(change->value)), name);
    }
    // Were two names to differ in case alone, folding would merge them and this set would be
    // smaller. A name shared by two codes counts once in both sets and does no harm.
    EXPECT_EQ(folded_names.size(), names.size());
}

#ifdef SETTINGS_TEST_HAVE_X11
// The names are X's own: X turns each back into the keysym the table sends (no display needed).
TEST(KeyNames, AreTheNamesXGivesTheKeysyms) {
    for (const platform::KeyMapping& m : platform::key_table()) {
        std::string name = platform::keysym_name(m);
        // XStringToKeysym answers NoSymbol for a name it does not know, so a misspelt name fails
        // here too.
        EXPECT_EQ(XStringToKeysym(name.c_str()), m.keysym) << name;
    }
}
#endif

// --- Read and written as the driver does -----------------------------------------------------

struct Stored {
    DWORD type;
    Bytes data;
};

// An empty optional means the value is absent, which is a different case from a value that is
// present with no bytes.
struct HiveCase {
    const char* name;
    // False makes sense only with both values absent, since Put creates the key anyway.
    bool key;                      // whether the settings key exists at all
    std::optional<Stored> keys;    // "Keys"
    std::optional<Stored> options; // "Options"
};

void PrintTo(const HiveCase& c, std::ostream* os) {
    *os << c.name;
}

// One byte for each of the fourteen slots, all different, so a shifted or swapped slot is noticed.
// The last, 0x05, has no entry in the key table.
const Bytes kMap = {0x41, 0x42, 0x43, 0x44, 0x20, 0x0D, 0x1B,
                    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x05};

// Lays out the number with its lowest byte first, as a DWORD is stored: 6 becomes 06 00 00 00.
Bytes Word(DWORD w) {
    return {BYTE(w), BYTE(w >> 8), BYTE(w >> 16), BYTE(w >> 24)};
}

platform::KeyPath SettingsPath() {
    platform::KeyPath path;
    path.root = platform::root_index(HKEY_LOCAL_MACHINE);
    // EXPECT, because the function returns a value and ASSERT would not compile here.
    EXPECT_TRUE(platform::append_path(path, SETTINGS_KEY));
    return path;
}

// Straight into the hive in use, beside the Reg* calls under test.
void MakeKey() {
    // Put calls this for each value, so creating a key that already exists has to succeed as well.
    // A failed ASSERT leaves just this helper; the test that called it goes on.
    ASSERT_EQ(platform::registry_backend().create_key(SettingsPath(), nullptr), ERROR_SUCCESS);
}

void Put(const char16_t* name, const Stored& value) {
    MakeKey();
    ASSERT_EQ(platform::registry_backend().set_value(SettingsPath(), name,
                                                     platform::RegValue{value.type, value.data}),
              ERROR_SUCCESS);
}

// Takes the hive as an argument rather than using the one in use, so values can be read after its
// ScopedRegistry has ended. Any failure, a missing value included, comes back as nullopt.
std::optional<platform::RegValue> Get(platform::RegistryBackend& hive, const char16_t* name) {
    platform::RegValue value;
    if (hive.query_value(SettingsPath(), name, &value) != ERROR_SUCCESS) return std::nullopt;
    return value;
}

// Copies the driver's global state into the same type read_settings returns, so that one
// comparison covers the keys and both options.
DriverSettings FromDriverState() {
    DriverSettings s;
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        s.keys[i] = DriverState.KeyMap[i];
    s.transmit_keys = DriverState.TransmitKeys;
    s.show_diagnostics = DriverState.ShowDiagnostics;
    return s;
}

// The way back: SaveSettings takes no arguments and works from the global state, so the settings
// must be placed there first.
void ToDriverState(const DriverSettings& s) {
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        DriverState.KeyMap[i] = s.keys[i];
    DriverState.TransmitKeys = s.transmit_keys;
    DriverState.ShowDiagnostics = s.show_diagnostics;
}

class ReadAsTheDriver : public ::testing::TestWithParam<HiveCase> {
  protected:
    platform::MemoryRegistry hive_;
    // Must stay below hive_: members are built in order and destroyed in reverse, so the hive
    // exists for as long as it is in use.
    platform::ScopedRegistry scope_{hive_};
};

// The table holds no expected settings. The driver's own LoadSettings is the reference, and
// read_settings must agree with it on the same hive, malformed values included.
TEST_P(ReadAsTheDriver, GivesWhatTheDriversLoadGives) {
    const HiveCase& c = GetParam();
    if (c.key) MakeKey();
    if (c.keys) Put(u"Keys", *c.keys);
    if (c.options) Put(u"Options", *c.options);
    // DriverState is global and outlives a case. Without the reset, whatever LoadSettings leaves
    // untouched could still hold values of the case before.
    ResetDriverState();
    LoadSettings();
    EXPECT_EQ(platform::read_settings(), FromDriverState());
}

// Lengths are tried around the normal ones: 3, 0 and 15 bytes where the key map has 14, and 1, 0
// and 5 bytes where the options have 4. HigherOptionBits sets all bits but the lowest two, and
// DiagnosticsOnly stores 6, which has one bit beyond those two.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadAsTheDriver,
    ::testing::Values(
        HiveCase{"NoKey", false, {}, {}}, HiveCase{"EmptyKey", true, {}, {}},
        HiveCase{"AsSaved", true, Stored{REG_DWORD, kMap}, Stored{REG_DWORD, Word(2)}},
        HiveCase{"AnyTypeTag", true, Stored{REG_SZ, kMap}, Stored{REG_BINARY, Word(1)}},
        HiveCase{"ShortKeys", true, Stored{REG_BINARY, {0x57, 0x53, 0x41}}, {}},
        HiveCase{"EmptyKeys", true, Stored{REG_DWORD, {}}, Stored{REG_DWORD, Word(3)}},
        HiveCase{"LongKeys", true, Stored{REG_DWORD, Bytes(15, 0x41)}, Stored{REG_DWORD, Word(0)}},
        HiveCase{"HigherOptionBits", true, {}, Stored{REG_DWORD, Word(0xFFFFFFFC)}},
        HiveCase{"DiagnosticsOnly", true, {}, Stored{REG_DWORD, Word(6)}},
        HiveCase{"OneByteOptions", true, {}, Stored{REG_BINARY, {0x02}}},
        HiveCase{"EmptyOptions", true, {}, Stored{REG_BINARY, {}}},
        HiveCase{"LongOptions", true, {}, Stored{REG_BINARY, {0x02, 0, 0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The values written are the driver's save byte for byte, over an empty hive and over one
// whose values are not what the driver writes.
TEST(WriteAsTheDriver, WritesWhatTheDriversSaveWrites) {
    // Only the keys are replaced; the options stay at their defaults, transmit on and diagnostics
    // off.
    DriverSettings custom;
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        custom.keys[i] = kMap[i];
    for (const DriverSettings& s :
         {DriverSettings{}, custom, DriverSettings{custom.keys, false, true},
          DriverSettings{DriverSettings{}.keys, false, false}}) {
        for (bool odd_values : {false, true}) {
            // One hive for the code under test and one for the driver's save, new in each round so
            // that nothing carries over.
            platform::MemoryRegistry ours, theirs;
            {
                platform::ScopedRegistry scope(ours);
                if (odd_values) {
                    // Goes into `ours` alone, while `theirs` starts empty. The results can match
                    // only if write_settings replaces type and data entirely: a tail left from
                    // these 20 bytes would show behind the 14 new ones.
                    Put(u"Keys", Stored{REG_BINARY, Bytes(20, 0x33)});
                    Put(u"Options", Stored{REG_SZ, {0x31, 0}});
                }
                ASSERT_EQ(platform::write_settings(s), ERROR_SUCCESS);
            }
            {
                platform::ScopedRegistry scope(theirs);
                // Must come before SaveSettings, which would otherwise write what the global state
                // held from the round before.
                ToDriverState(s);
                SaveSettings();
            }
            std::optional<platform::RegValue> keys = Get(ours, u"Keys");
            // Stops here if the value is missing, as keys is dereferenced below.
            ASSERT_TRUE(keys);
            EXPECT_EQ(keys, Get(theirs, u"Keys"));
            // The tag is REG_DWORD although the data is 14 bytes long; that is how the driver's
            // save writes it.
            EXPECT_EQ(keys->type, DWORD(REG_DWORD));
            EXPECT_EQ(keys->data, Bytes(s.keys.begin(), s.keys.end()));
            EXPECT_EQ(Get(ours, u"Options"), Get(theirs, u"Options"));
            EXPECT_EQ(Get(ours, u"Options")->data.size(), 4u);
            // Puts `ours` back in use, because read_settings takes no hive and reads from the
            // current one.
            platform::ScopedRegistry scope(ours);
            EXPECT_EQ(platform::read_settings(), s);
        }
    }
}

} // namespace
