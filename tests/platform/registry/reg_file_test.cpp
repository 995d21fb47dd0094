// The .reg text format: what is written, what is read, and what is refused.
#include "backends/registry/reg_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using platform::Hive;
using platform::KeyPath;
using platform::RegValue;
using Bytes = std::vector<BYTE>;

// Checks format_reg_file and parse_reg_file against each other and against fixed text, with a
// fresh Hive for each case. When writing is tested, put fills a hive and the whole output is
// compared; when reading is tested, parse_reg_file fills the hive and lookup fetches one value
// from it. The parser returns nullopt on success and otherwise a message, which the refusal test
// compares word for word. Roots are plain indexes: in the text 2 appears as HKEY_LOCAL_MACHINE and
// 1 as HKEY_CURRENT_USER.
constexpr int HKLM = 2;
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// A sub path that append_path rejects marks the test failed but does not stop it, because
// EXPECT_TRUE carries on and the path is still returned.
KeyPath path_of(int root, const std::u16string& sub) {
    KeyPath path{root, {}};
    EXPECT_TRUE(platform::append_path(path, sub));
    return path;
}

void put(Hive& hive, int root, const std::u16string& key, const std::u16string& name, DWORD type,
         Bytes data) {
    // Creating a key also creates its missing parents, so one put under SOFTWARE\Tavrenn\Corvane
    // makes three key lines in the written text.
    platform::set_value(*hive.create(path_of(root, key), nullptr), name, RegValue{type, data});
}

// Gives nullopt both when the key is missing and when only the value is, so a deletion case passes
// either way.
std::optional<RegValue> lookup(Hive& hive, int root, const std::u16string& key,
                               const std::u16string& name) {
    platform::HiveKey* k = hive.find(path_of(root, key));
    if (!k) return std::nullopt;
    // Values are stored under their folded name, so the name asked for must be folded too; this is
    // how "V" finds a value written as "v".
    auto it = k->values.find(platform::fold_name(name));
    if (it == k->values.end()) return std::nullopt;
    return it->second.value;
}

// Lays text out low byte first, as registry strings are stored: Ω (U+03A9) becomes A9 03. With
// terminated set, two zero bytes follow, and they count as part of the value's data.
Bytes utf16(const std::u16string& s, bool terminated = true) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(BYTE(c & 0xFF));
        out.push_back(BYTE(c >> 8));
    }
    if (terminated) out.insert(out.end(), {0, 0});
    return out;
}

TEST(RegFile, WritesTheSettingsAsAnEditorWould) {
    Hive hive;
    // Tagged REG_DWORD but 14 bytes long, so the dword: form cannot hold it and the writer must
    // fall back to hex(4), which keeps both tag and bytes.
    put(hive, HKLM, u"SOFTWARE\\Tavrenn\\Corvane", u"Keys", REG_DWORD,
        {0x26, 0x28, 0x25, 0x27, 0x86, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9});
    // Exactly four bytes, read low byte first: 03 00 00 00 is the number 3, written as
    // dword:00000003.
    put(hive, HKLM, u"SOFTWARE\\Tavrenn\\Corvane", u"Options", REG_DWORD, {3, 0, 0, 0});
    EXPECT_EQ(platform::format_reg_file(hive),
              kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrenn]\n\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrenn\\Corvane]\n"
                        "\"Keys\"=hex(4):26,28,25,27,86,c1,c2,c3,c4,c5,c6,c7,c8,c9\n"
                        "\"Options\"=dword:00000003\n\n");
}

TEST(RegFile, WritesEachKindOfValueInItsUsualForm) {
    Hive hive;
    // The empty name is the key's default value, written as @. The values are put in a different
    // order from the expected text, which lists them by name.
    put(hive, 1, u"K", u"", REG_SZ, utf16(u"default"));
    put(hive, 1, u"K", u"Path \"q\"", REG_SZ, utf16(u"C:\\dir \"x\" Grüße"));
    put(hive, 1, u"K", u"Bin", REG_BINARY, {0x00, 0xFF});
    put(hive, 1, u"K", u"Q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    // Without the terminator a quoted string would not show that the two end bytes are absent, so
    // the bytes are written out as hex(1).
    put(hive, 1, u"K", u"Raw text", REG_SZ, utf16(u"no end", false));
    // Thirty bytes are enough to force a line break: 22 fit on the first line, which ends in a
    // backslash, and the other 8 follow after two spaces.
    put(hive, 1, u"K", u"Long", REG_BINARY, Bytes(30, 0xAB));
    EXPECT_EQ(platform::format_reg_file(hive),
              kHeader + "[HKEY_CURRENT_USER\\K]\n"
                        "@=\"default\"\n"
                        "\"Bin\"=hex:00,ff\n"
                        "\"Long\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,"
                        "ab,ab,\\\n"
                        "  ab,ab,ab,ab,ab,ab,ab,ab\n"
                        "\"Path \\\"q\\\"\"=\"C:\\\\dir \\\"x\\\" Grüße\"\n"
                        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
                        "\"Raw text\"=hex(1):6e,00,6f,00,20,00,65,00,6e,00,64,00\n\n");
}

// Random hives read back from their text exactly: same keys, names, tags and bytes.
TEST(RegFile, EveryValueReadsBackWithItsTagAndBytes) {
    // The fixed seed gives the same hives on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    // Many of these hold characters that mean something in the format, such as quotes, brackets, ;
    // - @ and =. As a key, back\slash becomes two levels; as a value name, its backslash has to be
    // escaped instead.
    const std::u16string names[] = {u"a",           u"Keys",   u"with space", u"quote\"d",
                                    u"back\\slash", u"ümlaut", u"Ω",          u"emoji \U0001F600",
                                    u"[x]",         u";semi",  u"-dash",      u"@",
                                    u"=eq"};
    // The last two are not standard tags; they check that a tag survives at full 32-bit width.
    const DWORD types[] = {REG_NONE,     REG_SZ,    REG_EXPAND_SZ, REG_BINARY, REG_DWORD,
                           REG_MULTI_SZ, REG_QWORD, 0x7FFFFFFF,    0xFFFFFFFF};
    for (int round = 0; round < 20; round++) {
        Hive hive;
        struct Put {
            int root;
            std::u16string key, name;
            RegValue value;
        };
        std::vector<Put> puts;
        for (int i = 0; i < 40; i++) {
            Put p;
            p.root = int(random() % 4);
            p.key = names[random() % 13];
            if (random() % 2) p.key += u"\\" + names[random() % 13];
            p.name = random() % 5 ? names[random() % 13] : u"";
            p.value.type = types[random() % 9];
            // Mostly 0 to 8 bytes, so empty data and the exact dword and qword sizes come up
            // often; one draw in five goes up to 299 bytes, which makes hex lists that wrap.
            std::size_t size = random() % 5 == 0 ? random() % 300 : random() % 9;
            if (random() % 3 == 0) {
                // Terminated text is stored under whatever tag was drawn, so strings also turn up
                // under binary and number tags.
                p.value.data = utf16(names[random() % 13]);
            } else {
                for (std::size_t b = 0; b < size; b++)
                    p.value.data.push_back(BYTE(random()));
            }
            put(hive, p.root, p.key, p.name, p.value.type, p.value.data);
            puts.push_back(p);
        }
        std::string text = platform::format_reg_file(hive);
        Hive read;
        ASSERT_EQ(platform::parse_reg_file(text, read), std::nullopt) << text;
        // Catches keys or values that reading added, which the lookups below would miss since they
        // ask only for names that were put.
        EXPECT_EQ(platform::format_reg_file(read), text);
        for (auto it = puts.rbegin(); it != puts.rend(); ++it) {
            // Compares with the first hive, not with the recorded value: 40 puts over few names
            // can hit the same one twice, and then only the later data remains.
            auto original = lookup(hive, it->root, it->key, it->name);
            EXPECT_EQ(lookup(read, it->root, it->key, it->name), original);
        }
    }
}

TEST(RegFile, ReadsTheFormsUsersAndOtherEditorsWrite) {
    struct Case {
        const char* what;
        std::string text;
        std::u16string key, name;
        std::optional<RegValue> expected;
    };
    // Has no blank line after the header, so these cases also show that none is needed.
    const std::string h = "Windows Registry Editor Version 5.00\n";
    const Bytes keys = {0x26, 0x28, 0x25, 0x27};
    // All keys sit under HKEY_LOCAL_MACHINE because the loop looks only there, and an expected
    // nullopt means the value must be gone. Numbers are stored low byte first, so DWORD:0000ABCD
    // gives CD AB 00 00. Deleting A must take A\B with it.
    const Case cases[] = {
        {"CR LF line ends",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"
         "\"V\"=dword:00000003\r\n",
         u"A", u"V", RegValue{REG_DWORD, {3, 0, 0, 0}}},
        {"UTF-8 BOM", "\xEF\xBB\xBF" + h + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01\n", u"A", u"V",
         RegValue{REG_BINARY, {1}}},
        {"comments, blank lines and indentation",
         "\n\n" + h + "; a comment\n\n  [HKEY_LOCAL_MACHINE\\A]  \n ; another\n  \"V\" = hex:01 \n",
         u"A", u"V", RegValue{REG_BINARY, {1}}},
        {"continued hex list",
         h + "[HKEY_LOCAL_MACHINE\\A]\n\"K\"=hex(4):26,28,\\\n  25,\\\n\t27\n", u"A", u"K",
         RegValue{REG_DWORD, keys}},
        {"upper-case words and digits",
         h + "[HKEY_LOCAL_MACHINE\\A]\n\"K\"=HEX(4):26,28,25,27\n"
             "\"D\"=DWORD:0000ABCD\n",
         u"A", u"D", RegValue{REG_DWORD, {0xCD, 0xAB, 0, 0}}},
        {"short dword", h + "[HKEY_LOCAL_MACHINE\\A]\n\"D\"=dword:3\n", u"A", u"D",
         RegValue{REG_DWORD, {3, 0, 0, 0}}},
        {"escaped name", h + "[HKEY_LOCAL_MACHINE\\A]\n\"a\\\"b\\\\c\"=\"x\"\n", u"A", u"a\"b\\c",
         RegValue{REG_SZ, utf16(u"x")}},
        {"text beyond ASCII", h + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"Grüße \xF0\x9F\x98\x80\"\n",
         u"A", u"V", RegValue{REG_SZ, utf16(u"Grüße \U0001F600")}},
        {"the last of two values wins", h + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01\n\"v\"=hex:02\n",
         u"A", u"V", RegValue{REG_BINARY, {2}}},
        {"a value deleted", h + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01\n\"V\"=-\n", u"A", u"V",
         std::nullopt},
        {"a key deleted",
         h + "[HKEY_LOCAL_MACHINE\\A\\B]\n\"V\"=hex:01\n[-HKEY_LOCAL_MACHINE\\A]\n", u"A\\B", u"V",
         std::nullopt},
        {"empty hex list", h + "[HKEY_LOCAL_MACHINE\\A]\n\"E\"=hex(4):\n", u"A", u"E",
         RegValue{REG_DWORD, {}}},
        {"root name in any case, trailing backslash", h + "[hkey_local_machine\\A\\]\n@=hex:05\n",
         u"A", u"", RegValue{REG_BINARY, {5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hive hive;
        // The assert ends the whole test at the first text that fails to parse, so later cases do
        // not run.
        ASSERT_EQ(platform::parse_reg_file(c.text, hive), std::nullopt);
        EXPECT_EQ(lookup(hive, HKLM, c.key, c.name), c.expected);
    }

    // UTF-16 with a byte-order mark, as the usual editor exports.
    std::u16string wide = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
                          u"[HKEY_LOCAL_MACHINE\\A]\r\n\"Ω\"=\"ü\"\r\n";
    // U+FEFF comes out as FF FE, the little-endian mark. No terminator is added, as it would put a
    // NUL character into the text.
    Bytes bytes = utf16(wide, false);
    Hive hive;
    // Built from iterators because ASCII in UTF-16 has a zero in every second byte, where a C
    // string would end.
    ASSERT_EQ(platform::parse_reg_file(std::string(bytes.begin(), bytes.end()), hive),
              std::nullopt);
    EXPECT_EQ(lookup(hive, HKLM, u"A", u"Ω"), (RegValue{REG_SZ, utf16(u"ü")}));
}

TEST(RegFile, RefusesMalformedTextWithTheLineAndTheReason) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string h = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n";
    std::string huge_value = h + "\"V\"=hex:";
    // The <= makes one byte more than the limit. At three characters a byte the text is about 3
    // MiB, still under the 4 MiB file limit, so the value check is the one that answers.
    for (std::size_t i = 0; i <= platform::kMaxValueBytes; i++)
        huge_value += "00,";
    // Errors about the text as a whole, such as size, encoding or NULs, carry no line number.
    // Texts with zero bytes need the s suffix or an explicit length, or they would be cut at the
    // first zero. The long quoted string has kMaxValueBytes / 2 characters, which fill the limit
    // exactly at two bytes each; its terminator takes it over.
    const Case cases[] = {
        {"", "line 1: empty file, no registry header"},
        {"\n  \n", "line 1: empty file, no registry header"},
        {"Windows Registry Ed",
         "line 1: not a registry file (no \"Windows Registry Editor Version 5.00\")"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n",
         "line 1: not a registry file (no \"Windows Registry Editor Version 5.00\")"},
        {h + "[HKEY_LOCAL_MACHINE\\B", "line 3: key line without a closing ']'"},
        {h + "[HKEY_NOWHERE\\B]", "line 3: unknown root key"},
        {h + "[HKEY_LOCAL_MACHINEX\\B]", "line 3: unknown root key"},
        {h + "[HKEY_LOCAL_MACHINE\\B\\\\C]", "line 3: bad key name"},
        {h + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]", "line 3: bad key name"},
        {"Windows Registry Editor Version 5.00\n\"V\"=dword:1\n", "line 2: value outside a key"},
        {h + "[-HKEY_LOCAL_MACHINE\\A]\n\"V\"=dword:1\n", "line 4: value outside a key"},
        {h + "\"V\"=dword:123456789", "line 3: bad dword value"},
        {h + "\"V\"=dword:xyz", "line 3: bad dword value"},
        {h + "\"V\"=dword:1 2", "line 3: bad dword value"},
        {h + "\"V\"=hex:1,2", "line 3: bad hex byte"},
        {h + "\"V\"=hex:01 02", "line 3: ',' expected between hex bytes"},
        {h + "\"V\"=hex:01,,02", "line 3: bad hex byte"},
        {h + "\"V\"=hex(zz):01", "line 3: bad value type"},
        {h + "\"V\"=hex(4)01", "line 3: ':' expected after hex"},
        {h + "\"V\"=\"abc", "line 3: bad string value"},
        {h + "\"V\"=\"abc\" junk", "line 3: bad string value"},
        {h + "\"V\"=\"a\\qb\"", "line 3: bad string value"},
        {h + "\"V=1", "line 3: bad value name"},
        {h + "\"a\tb\"=hex:01", "line 3: bad value name"},
        {h + "\"V\" 1", "line 3: '=' expected after the value name"},
        {h + "\"V\"=qword:1", "line 3: unknown kind of value data"},
        {h + "\"V\"=", "line 3: unknown kind of value data"},
        {h + "garbage", "line 3: unexpected text"},
        {h + "\"K\"=hex(4):26,28,\\", "line 3: hex list continued onto nothing"},
        {h + "\"K\"=hex(4):26,28,\\\n", "line 3: hex list continued onto nothing"},
        {h + "\"K\"=hex(4):26,28,\\\n\n\"L\"=hex:01", "line 3: hex list continued onto nothing"},
        {h + "\"V\"=hex:01\n\x01\x02\x00\x03garbage"s, "binary data (NUL characters)"},
        {std::string("\x7F"
                     "ELF\x02\x01\x01\x00\x00",
                     9),
         "binary data (NUL characters)"},
        {h + "\"V\"=\"\xC3\x28\"", "not UTF-8 text"},
        {h + "\"V\"=\"\xED\xA0\x80\"", "not UTF-8 text"}, // an encoded surrogate
        {"\xFF\xFEW\x00x"s, "UTF-16 text of odd length"},
        {std::string("\xFF\xFE\x00\xD8\x41\x00", 6), "malformed UTF-16 text"},
        {huge_value, "line 3: value larger than 1 MiB"},
        {h + "\"V\"=\"" + std::string(platform::kMaxValueBytes / 2, 'x') + "\"",
         "line 3: value larger than 1 MiB"},
        {h + std::string(platform::kMaxRegFileBytes, ';'), "larger than 4 MiB"},
    };
    for (const Case& c : cases) {
        // Shortened because some of these texts are megabytes long.
        SCOPED_TRACE(c.text.substr(0, 80));
        Hive hive;
        // Also fails if the text is accepted, since nullopt never equals a message.
        EXPECT_EQ(platform::parse_reg_file(c.text, hive), c.error);
    }
}

} // namespace
