// LoadSettings and SaveSettings over the memory hive, through the .reg file in another
// process, and under a process killed while saving.
#include "driver_state.h"
#include "generation.h"
#include "backends/registry/reg_file.h"
#include "backends/registry/file_registry.h"
#include "settings_store.h"
#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using testing_support::read_whole_file;
using testing_support::ScratchDir;
using testing_support::write_whole_file;

namespace {

using platform::MemoryRegistry;
using platform::ScopedRegistry;
using Bytes = std::vector<BYTE>;

// A value as the registry keeps it, a type tag beside raw bytes. Nothing ties the two together, so
// a case can pair REG_DWORD with one byte, fourteen bytes or none.
struct Stored {
    DWORD type;
    Bytes data;
};

// The map that ResetDriverState is expected to leave. A test that stores nothing, or saves without
// touching the map, compares against it.
const Bytes kDefaultMap = {0x26, 0x28, 0x25, 0x27, 0x86, 0xC1, 0xC2,
                           0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};
// What the map holds before a load, so that "kept" and "defaults" look different.
const Bytes kHeldMap = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                        0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E};

// Copies the slots into a vector, so that EXPECT_EQ compares the whole map at once and prints both
// sides when they differ.
Bytes CurrentMap() {
    Bytes map;
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        map.push_back(DriverState.KeyMap[i]);
    return map;
}

// The map must hold at least KEYMAP_SLOTS bytes; the loop indexes it without looking at its size.
void SetMap(const Bytes& map) {
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        DriverState.KeyMap[i] = map[i];
}

// Returns void because ASSERT_EQ leaves the function with a bare return. The key is created when
// missing and opened when it is there, so Keys and Options can be put one after the other in
// either order.
void PutSettingsValue(const char16_t* name, const Stored& value) {
    HKEY key;
    // The class parameter points to characters that are not const, so a string literal cannot be
    // passed for it.
    WCHAR no_class[] = u"";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, no_class,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is counted in bytes and the tag goes in as given, which lets a case store data that
    // does not fit its type.
    ASSERT_EQ(RegSetValueExW(key, name, 0, value.type, value.data.data(), (DWORD)value.data.size()),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Opens the key by a lower-case spelling instead of SETTINGS_KEY, so finding a saved value also
// shows that key names match whatever their case. A missing key, a missing value and a failed
// query all give nullopt.
std::optional<Stored> GetSettingsValue(const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\tavrenn\\corvane", 0, KEY_READ, &key))
        return std::nullopt;
    // Room for 64 bytes, well above the 14 of Keys and the 4 of Options. Longer data makes the
    // query fail and so comes back as nullopt.
    Stored value{0, Bytes(64)};
    DWORD size = (DWORD)value.data.size();
    LONG rc = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
    // Closed before rc is looked at, so that the handle is released on the failing path too.
    RegCloseKey(key);
    if (rc) return std::nullopt;
    // The query turned size from the room offered into the bytes stored: for Keys 64 goes in and
    // 14 comes back. Without the cut the trailing zeros would spoil every comparison of data.
    value.data.resize(size);
    return value;
}

// Gives each test an empty registry in memory and a freshly reset driver state. DriverState is
// shared by the whole process, so without the reset a test would start from what the one before it
// left.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override { ResetDriverState(); }
    // Must stay declared before scope_, which refers to it: members are built in this order and
    // destroyed in reverse, so the hive outlives the scope.
    MemoryRegistry hive_;
    ScopedRegistry scope_{hive_};
};

// Takes the map by value, so the constant passed in stays as it is. Three bytes 70 71 72 laid over
// kHeldMap give 70 71 72 44 45 and so on, the map a short Keys value should produce. The leading
// part must not be longer than the map.
Bytes Replace(Bytes map, const Bytes& leading) {
    std::copy(leading.begin(), leading.end(), map.begin());
    return map;
}

TEST_F(Settings, LoadTakesWhatTheRegistryHoldsAndKeepsTheRestAsItWas) {
    struct Case {
        const char* what;
        // Matters only for a case with neither value, where it tells an empty key from a missing
        // one; PutSettingsValue creates the key by itself.
        bool key;
        std::optional<Stored> keys, options;
        BOOL transmit, diagnostics;
        Bytes map;
    };
    // Rising values that occur in neither kHeldMap nor kDefaultMap, so a shifted, partial or
    // skipped copy shows up.
    const Bytes fourteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // The rules behind the table: the type tag is ignored, a short value fills only the leading
    // bytes, and a value one byte too long is dropped whole. Options is little-endian, with bit 0
    // for TransmitKeys and bit 1 for ShowDiagnostics. The bytes 05 01 00 80 make 0x80000105, which
    // has bit 0 set and bit 1 clear, hence TRUE and FALSE. FC FF FF FF has both bits clear and
    // gives FALSE twice, which differs from the defaults of TRUE and FALSE.
    const Case cases[] = {
        {"no key", false, {}, {}, TRUE, FALSE, kHeldMap},
        {"key without values", true, {}, {}, TRUE, FALSE, kHeldMap},
        {"Options 3", true, {}, Stored{REG_DWORD, {3, 0, 0, 0}}, TRUE, TRUE, kHeldMap},
        {"Options 2", true, {}, Stored{REG_DWORD, {2, 0, 0, 0}}, FALSE, TRUE, kHeldMap},
        {"Options 1", true, {}, Stored{REG_DWORD, {1, 0, 0, 0}}, TRUE, FALSE, kHeldMap},
        {"Options 0", true, {}, Stored{REG_DWORD, {0, 0, 0, 0}}, FALSE, FALSE, kHeldMap},
        {"only bits above bit 1",
         true,
         {},
         Stored{REG_DWORD, {0xFC, 0xFF, 0xFF, 0xFF}},
         FALSE,
         FALSE,
         kHeldMap},
        {"bit 0 and higher bits",
         true,
         {},
         Stored{REG_DWORD, {0x05, 0x01, 0, 0x80}},
         TRUE,
         FALSE,
         kHeldMap},
        {"Options of one byte", true, {}, Stored{REG_DWORD, {3}}, TRUE, TRUE, kHeldMap},
        {"Options under REG_BINARY",
         true,
         {},
         Stored{REG_BINARY, {2, 0, 0, 0}},
         FALSE,
         TRUE,
         kHeldMap},
        {"empty Options", true, {}, Stored{REG_DWORD, {}}, TRUE, FALSE, kHeldMap},
        {"Options too long", true, {}, Stored{REG_DWORD, {2, 0, 0, 0, 0}}, TRUE, FALSE, kHeldMap},
        {"Keys under REG_DWORD", true, Stored{REG_DWORD, fourteen}, {}, TRUE, FALSE, fourteen},
        {"Keys under REG_BINARY", true, Stored{REG_BINARY, fourteen}, {}, TRUE, FALSE, fourteen},
        {"Keys under REG_SZ", true, Stored{REG_SZ, fourteen}, {}, TRUE, FALSE, fourteen},
        {"Keys under REG_NONE", true, Stored{REG_NONE, fourteen}, {}, TRUE, FALSE, fourteen},
        {"Keys under an unknown tag", true, Stored{0xBEEF, fourteen}, {}, TRUE, FALSE, fourteen},
        {"Keys of 3 bytes",
         true,
         Stored{REG_DWORD, {0x70, 0x71, 0x72}},
         {},
         TRUE,
         FALSE,
         Replace(kHeldMap, {0x70, 0x71, 0x72})},
        {"Keys of 13 bytes",
         true,
         Stored{REG_DWORD, Bytes(13, 0x20)},
         {},
         TRUE,
         FALSE,
         Replace(kHeldMap, Bytes(13, 0x20))},
        {"Keys of 15 bytes", true, Stored{REG_DWORD, Bytes(15, 0x20)}, {}, TRUE, FALSE, kHeldMap},
        {"Keys of 0 bytes", true, Stored{REG_DWORD, {}}, {}, TRUE, FALSE, kHeldMap},
        {"both values", true, Stored{REG_DWORD, fourteen}, Stored{REG_DWORD, {2, 0, 0, 0}}, FALSE,
         TRUE, fourteen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own hive in place of the fixture's, since a Keys or Options value left
        // by an earlier case would change what a later one loads.
        MemoryRegistry hive;
        ScopedRegistry scope(hive);
        if (c.key) {
            HKEY key;
            WCHAR no_class[] = u"";
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, no_class, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        if (c.keys) PutSettingsValue(u"Keys", *c.keys);
        if (c.options) PutSettingsValue(u"Options", *c.options);
        SetMap(kHeldMap);
        // Both flags start as the opposite of the defaults, so a case without Options fails if the
        // load leaves them alone. The map is treated differently: slots with nothing stored for
        // them keep what they held.
        DriverState.TransmitKeys = FALSE; // the load sets its own defaults first
        DriverState.ShowDiagnostics = TRUE;
        LoadSettings();
        EXPECT_EQ(DriverState.TransmitKeys, c.transmit);
        EXPECT_EQ(DriverState.ShowDiagnostics, c.diagnostics);
        EXPECT_EQ(CurrentMap(), c.map);
    }
}

// The two parts come from different places: the flags are set by LoadSettings, while the map is
// what the reset in SetUp put there and the load left untouched.
TEST_F(Settings, AFreshProcessWithNothingStoredHasTheDefaults) {
    LoadSettings();
    EXPECT_EQ(DriverState.TransmitKeys, TRUE);
    EXPECT_EQ(DriverState.ShowDiagnostics, FALSE);
    EXPECT_EQ(CurrentMap(), kDefaultMap);
}

TEST_F(Settings, SaveWritesTheMapAsFourteenBytesUnderRegDwordAndTheOptionsWord) {
    struct Case {
        BOOL transmit, diagnostics;
        BYTE word;
    };
    // All four pairs of flags are saved over one another in the same hive, so each save must
    // replace the word before it. The word is 1 for transmit plus 2 for diagnostics: FALSE and
    // TRUE give 2.
    for (const Case& c :
         {Case{TRUE, TRUE, 3}, Case{FALSE, TRUE, 2}, Case{TRUE, FALSE, 1}, Case{FALSE, FALSE, 0}}) {
        SCOPED_TRACE(int(c.word));
        DriverState.TransmitKeys = c.transmit;
        DriverState.ShowDiagnostics = c.diagnostics;
        SaveSettings();
        auto keys = GetSettingsValue(u"Keys");
        auto options = GetSettingsValue(u"Options");
        // An ASSERT, because both optionals are dereferenced below.
        ASSERT_TRUE(keys && options);
        // Keys carries the REG_DWORD tag although it holds fourteen bytes and not four. The tag is
        // part of the stored format that this test pins down.
        EXPECT_EQ(keys->type, (DWORD)REG_DWORD);
        EXPECT_EQ(keys->data, kDefaultMap);
        EXPECT_EQ(options->type, (DWORD)REG_DWORD);
        EXPECT_EQ(options->data, (Bytes{c.word, 0, 0, 0}));
    }
}

TEST_F(Settings, WhatIsSavedIsLoadedBack) {
    // Includes 0x00, 0x7F, 0x80 and 0xFF, so a save that stopped at a zero byte or mishandled the
    // high bit would be caught.
    const Bytes map = {0x30, 0x31, 0x32, 0x33, 0x00, 0xFF, 0x80,
                       0x7F, 0x5B, 0x0D, 0x1B, 0x20, 0xC1, 0x86};
    SetMap(map);
    DriverState.TransmitKeys = FALSE;
    DriverState.ShowDiagnostics = TRUE;
    SaveSettings();
    // Wipes the state between save and load, so that a match can only come from the registry. The
    // saved flags are also the reverse of the load's defaults.
    ResetDriverState();
    LoadSettings();
    EXPECT_EQ(CurrentMap(), map);
    EXPECT_EQ(DriverState.TransmitKeys, FALSE);
    EXPECT_EQ(DriverState.ShowDiagnostics, TRUE);
}

// A registry that can open and create nothing, and counts the writes that reach it.
class RefusingRegistry final : public platform::RegistryBackend {
  public:
    LONG open_key(const platform::KeyPath&) override { return ERROR_ACCESS_DENIED; }
    LONG create_key(const platform::KeyPath&, bool*) override { return ERROR_ACCESS_DENIED; }
    LONG query_value(const platform::KeyPath&, std::u16string_view, platform::RegValue*) override {
        return ERROR_ACCESS_DENIED;
    }
    LONG set_value(const platform::KeyPath&, std::u16string_view,
                   const platform::RegValue&) override {
        // Counted before refusing, so an attempt to write is seen even though it fails.
        writes++;
        return ERROR_ACCESS_DENIED;
    }
    LONG flush() override { return ERROR_SUCCESS; }
    int writes = 0;
};

TEST_F(Settings, ARegistryThatRefusesEverythingLeavesDefaultsAndWritesNothing) {
    RefusingRegistry refusing;
    ScopedRegistry scope(refusing);
    SetMap(kHeldMap);
    LoadSettings();
    EXPECT_EQ(DriverState.TransmitKeys, TRUE);
    EXPECT_EQ(DriverState.ShowDiagnostics, FALSE);
    EXPECT_EQ(CurrentMap(), kHeldMap);
    SaveSettings();
    // Zero means that SaveSettings stops once the key is refused and does not go on to its values.
    EXPECT_EQ(refusing.writes, 0);
}

TEST_F(Settings, AFailedSaveIsSilentAndTheSettingsStayInForce) {
    ScratchDir dir;
    // With a plain file at this name, the folder part of the registry's path cannot be created, so
    // the save has to fail on disk.
    write_whole_file(dir.file("file"), "a file where the folder should be");
    platform::FileRegistry registry(dir.file("file/corvane/registry.reg"));
    ScopedRegistry scope(registry);
    SetMap(kHeldMap);
    DriverState.TransmitKeys = FALSE;
    DriverState.ShowDiagnostics = TRUE;
    ::testing::internal::CaptureStderr();
    SaveSettings(); // the platform reports the failed write; the program says nothing
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot save the registry"),
              std::string::npos);
    // After the reset the settings can only come from the FileRegistry object, which still holds
    // them in memory though its file was never written.
    ResetDriverState();
    LoadSettings();
    EXPECT_EQ(CurrentMap(), kHeldMap);
    EXPECT_EQ(DriverState.ShowDiagnostics, TRUE);
}

// Runs the helper with the arguments; its standard output.
std::string RunHelper(const std::vector<std::string>& args) {
    testing_support::Process helper(SETTINGS_HELPER, args);
    std::string out;
    // Ends when no further line comes, at the end of the output or at the time limit. Lines arrive
    // without their newline, so it is put back.
    while (std::optional<std::string> line = helper.line(10000))
        out += *line + "\n";
    EXPECT_EQ(helper.wait_exit(10000), 0) << SETTINGS_HELPER << " " << args.at(0);
    return out + helper.rest_text();
}

TEST_F(Settings, TheFileCarriesTheSettingsToTheNextProcess) {
    ScratchDir dir;
    std::string path = dir.file("corvane/registry.reg");
    {
        // This registry lives only inside the block. The checks after it have just the file to go
        // on, as another process would.
        platform::FileRegistry registry(path);
        ScopedRegistry scope(registry);
        DriverState.TransmitKeys = TRUE;
        DriverState.ShowDiagnostics = TRUE;
        SaveSettings();
    }
    std::string text = read_whole_file(path);
    // Fourteen bytes do not fit the dword form, so Keys is written as hex(4), with its type
    // number, while the four bytes of Options become dword:00000003.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrenn\\Corvane]\n"
                        "\"Keys\"=hex(4):26,28,25,27,86,c1,c2,c3,c4,c5,c6,c7,c8,c9\n"
                        "\"Options\"=dword:00000003\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(RunHelper({"load", path}),
              "keys 26 28 25 27 86 c1 c2 c3 c4 c5 c6 c7 c8 c9 options 3\n");

    // And back: another process saves, this one loads.
    RunHelper({"save", path, "303132330aff807f5b0d1b20c186", "2"});
    // Built after the helper has saved, so the load has to read the helper's file and not values
    // remembered from the first save.
    platform::FileRegistry registry(path);
    ScopedRegistry scope(registry);
    ResetDriverState();
    LoadSettings();
    EXPECT_EQ(CurrentMap(), (Bytes{0x30, 0x31, 0x32, 0x33, 0x0a, 0xff, 0x80, 0x7f, 0x5b, 0x0d, 0x1b,
                                   0x20, 0xc1, 0x86}));
    EXPECT_EQ(DriverState.TransmitKeys, FALSE);
    EXPECT_EQ(DriverState.ShowDiagnostics, TRUE);
}

// The generation the file holds: it must parse, and its map and options must come from one
// and the same save.
std::optional<unsigned> GenerationInFile(const std::string& path) {
    std::string bytes = read_whole_file(path);
    platform::Hive hive;
    // Parsed directly and not through the registry calls, so that a damaged file shows up as a
    // parse error, printed with its text.
    auto error = platform::parse_reg_file(bytes, hive);
    EXPECT_EQ(error, std::nullopt) << bytes;
    platform::KeyPath settings{2, {}};
    EXPECT_TRUE(platform::append_path(settings, SETTINGS_KEY));
    platform::HiveKey* key = hive.find(settings);
    if (error || !key) {
        ADD_FAILURE() << "no settings key in\n" << bytes;
        return std::nullopt;
    }
    // The hive indexes values by upper-case name, so the value saved as Keys is found under KEYS.
    auto keys_value = key->values.find(u"KEYS");
    auto options_value = key->values.find(u"OPTIONS");
    if (keys_value == key->values.end() || options_value == key->values.end()) {
        ADD_FAILURE() << "a value is missing in\n" << bytes;
        return std::nullopt;
    }
    const Bytes& keys = keys_value->second.value.data;
    const Bytes& options = options_value->second.value.data;
    EXPECT_EQ(keys.size(), 14u);
    // The size is checked first because GenerationOf reads fourteen bytes without asking how many
    // there are.
    std::optional<unsigned> g = keys.size() == 14 ? GenerationOf(keys.data()) : std::nullopt;
    EXPECT_TRUE(g) << bytes;
    if (g) {
        // The helper's loop takes the two flags from the low bits of the generation. Generation 6
        // is saved with Options 2; a map of 6 beside Options 3 would mean that the word came from
        // another save.
        EXPECT_EQ(options, (Bytes{BYTE(*g & 3), 0, 0, 0})) << "a mix of two saves:\n" << bytes;
    }
    return g;
}

TEST_F(Settings, AProcessKilledWhileSavingLeavesTheOldFileOrTheNewOne) {
    ScratchDir dir;
    std::string path = dir.file("registry.reg");
    // A fixed seed repeats the same save counts and delays on each run, though the moment a kill
    // lands still depends on the machine.
    std::mt19937 random(4242);
    // The newest generation known to be on disk, either printed by a helper or found in the file.
    // It outlives the round because the file does too, and the next helper counts on from it.
    std::optional<unsigned> last_reported;
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; round++) {
        testing_support::Process helper(SETTINGS_HELPER, {"loop", path});
        // Let it finish a random number of saves (0 to 3), then kill it a random number of
        // microseconds into the next one. Every wait has a limit.
        int saves = int(random() % 4);
        std::vector<std::string> seen;
        while (int(seen.size()) < saves) {
            std::optional<std::string> line = helper.line(10000);
            if (!line) break;
            seen.push_back(*line);
        }
        timespec moment{0, long(random() % 3000) * 1000};
        pollfd p{helper.output_fd(), POLLIN, 0};
        ppoll(&p, 1, &moment, nullptr); // the helper's output, or the moment passing
        helper.kill_hard();
        // 128 + 9 = 137 stands for death by signal 9. Another code would mean that the helper
        // ended by itself before the kill.
        EXPECT_EQ(helper.wait_exit(0), 128 + SIGKILL);
        // Whatever else it printed before dying belongs to saves that returned.
        std::string rest = helper.rest_text();
        std::size_t start = 0, end;
        // Only text closed by a newline counts. A number cut short by the kill, such as 12 out of
        // 123, would otherwise pass for a generation.
        while ((end = rest.find('\n', start)) != std::string::npos) {
            seen.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
        std::optional<unsigned> reported;
        if (!seen.empty()) reported = unsigned(std::stoul(seen.back()));
        // A round that printed nothing keeps the number from the rounds before.
        if (reported) last_reported = reported;

        // Having no file is fine only while no save has been reported, in this round or an earlier
        // one.
        if (!std::filesystem::exists(path)) {
            EXPECT_FALSE(last_reported) << "round " << round << ": a returned save is missing";
            continue;
        }
        std::optional<unsigned> in_file = GenerationInFile(path);
        ASSERT_TRUE(in_file) << "round " << round;
        // Every save that returned is on disk; at most the one cut short went further. With
        // no file yet the helper starts from generation 0.
        unsigned known = last_reported.value_or(0);
        // If 7 was reported, the file may hold 7, or 8 when the next save reached the disk before
        // its number was printed. Less than 7 is a lost save, and more than 8 is impossible with
        // one save under way.
        EXPECT_GE(*in_file, known) << "round " << round;
        EXPECT_LE(*in_file, known + 1) << "round " << round;
        // The next helper starts from the file. If that holds 8 while 7 was the last number
        // printed, keeping 7 would wrongly reject a 9 in the next round.
        last_reported = in_file;
    }
    // Guards against an empty pass, in which no round ever left a file and every one took the
    // early continue.
    EXPECT_TRUE(last_reported);
}

} // namespace
