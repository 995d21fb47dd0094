/*
 * Checks the wide-character formatting and scanning calls, then the conversions between UTF-8 and
 * UTF-16 and the ASCII case folding in `platform`. Most tests run a table of inputs with expected
 * results, and they share no state. Conversions come in two pairs: `to_utf8` and `from_utf8` give
 * no value on malformed text, while `utf8_of` and `utf16_of` always give a string with
 * replacements in it. The case-folding test derives its narrow strings through `utf8_of`, so a
 * fault in that conversion can show up there as well.
 */
#include <windows.h>
#include <wchar.h>

#include "kernel/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Always passes two numbers; a format that uses one, such as "%u%%", ignores the second. The
// buffer holds 64 units with the terminator, so expected results must stay shorter than that.
std::u16string Fmt2(const char16_t* f, int a, int b) {
    WCHAR buf[64];
    int n = wsprintfW(buf, f, a, b);
    // The return value counts the units written without the terminator.
    EXPECT_EQ(n, (int)std::u16string(buf).size());
    return buf;
}

TEST(wsprintfW, FormatsWhatTheProgramUses) {
    EXPECT_EQ(Fmt2(u"(%d,%d)", 40, 0), u"(40,0)");
    EXPECT_EQ(Fmt2(u"(%d,%d)", -64, -64), u"(-64,-64)");
    EXPECT_EQ(Fmt2(u"%02X%02X", 0x86, 0x0D), u"860D");
    EXPECT_EQ(Fmt2(u"%02x|%x", 0xAB, 0x1F), u"ab|1f");
    // A plain width pads on the left and the minus sign in the format pads on the right: -3 in
    // five places is "   -3", 7 in four is "7   ".
    EXPECT_EQ(Fmt2(u"%5d|%-4d|", -3, 7), u"   -3|7   |");
    EXPECT_EQ(Fmt2(u"%u%%", 12, 0), u"12%");
    WCHAR buf[64];
    wsprintfW(buf, u"[%s]", u"ok");
    EXPECT_EQ(std::u16string(buf), u"[ok]");
}

TEST(wsprintfW, StopsAtItsLimit) {
    std::u16string big(3000, u'a');
    // Filled with 'z' so that the zero checked at index 1024 must have been written by the call.
    // 2000 units leave room for the 1024 characters and the terminator.
    std::u16string out(2000, u'z');
    int n = wsprintfW(out.data(), u"%s", big.c_str());
    EXPECT_EQ(n, 1024);
    EXPECT_EQ(out[1024], 0);
}

struct ScanCase {
    const char16_t* text;
    // 1 when a number was read, 0 when the text does not match, -1 when the input ends first.
    // Blanks alone count as ended input, since the conversion skips them.
    int result;
    DWORD value; // starts as 0x5A5A; unchanged when nothing is found
};

class HexScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HexScan, ReadsAtMostTwoHexDigits) {
    DWORD v = 0x5A5A;
    // The width limits the digits, not the blanks before them: "abc" gives 0xAB and leaves the
    // "c", while "  c9" still gives 0xC9. A match overwrites the whole DWORD, so nothing of 0x5A5A
    // remains.
    EXPECT_EQ(swscanf(GetParam().text, u"%02x", &v), GetParam().result);
    EXPECT_EQ(v, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexScan,
                         ::testing::Values(ScanCase{u"1b", 1, 0x1B}, ScanCase{u"1B", 1, 0x1B},
                                           ScanCase{u"5", 1, 0x05}, ScanCase{u"  c9", 1, 0xC9},
                                           ScanCase{u"abc", 1, 0xAB}, ScanCase{u"0d", 1, 0x0D},
                                           ScanCase{u"7z", 1, 0x07}, ScanCase{u"zz", 0, 0x5A5A},
                                           ScanCase{u"", -1, 0x5A5A}, ScanCase{u"   ", -1, 0x5A5A},
                                           ScanCase{u"-1", 0, 0x5A5A}));

TEST(swscanf, ReadsDecimalAndLiterals) {
    DWORD a = 0, b = 0;
    // Brackets and comma must match the text but are not counted; the result is the 2 numbers.
    EXPECT_EQ(swscanf(u"(12,-7)", u"(%d,%d)", &a, &b), 2);
    EXPECT_EQ((int)a, 12);
    EXPECT_EQ((int)b, -7);
}

// What both pairs agree on: every code point there is, through its one or two units.
TEST(Utf, WellFormedTextRoundTripsThroughBothPairs) {
    // One character for each UTF-8 length from one to four bytes, the four-byte one being a
    // surrogate pair in UTF-16. U+FFFF is the last code point that fits one unit and must pass as
    // well-formed.
    std::u16string wide = u"Caf\u00e9 \u20ac \U0001F600 \uFFFF";
    std::string narrow = "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf";
    EXPECT_EQ(platform::utf8_of(wide), narrow);
    EXPECT_EQ(platform::to_utf8(wide), narrow);
    EXPECT_EQ(platform::utf16_of(narrow), wide);
    EXPECT_EQ(platform::from_utf8(narrow), wide);
    // Empty text is a success with an empty value, not the missing value that stands for failure.
    EXPECT_EQ(platform::to_utf8(u""), "");
    EXPECT_EQ(platform::from_utf8(""), u"");
}

// Bad input: the strict pair fails, the lossy pair puts U+FFFD for each bad unit and goes on.
TEST(Utf, BadUnitsFailStrictlyAndBecomeReplacementsLossily) {
    struct Case {
        const char* what;
        // Literals are split where a letter such as "b" follows a hex escape, because the escape
        // would otherwise take it as another digit.
        std::string narrow;
        std::u16string lossy;
    } narrow_cases[] = {
        {"stray byte", "a\xff"
                       "b",
         u"a\uFFFDb"},
        {"cut short", "\xe2\x82", u"\uFFFD\uFFFD"},
        {"overlong", "\xc0\xaf", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lone continuation", "x\x80", u"x\uFFFD"},
    };
    for (const Case& c : narrow_cases) {
        EXPECT_EQ(platform::from_utf8(c.narrow), std::nullopt) << c.what;
        // Each bad byte gets its own U+FFFD, even within one broken sequence: the cut-short E2 82
        // gives two, F4 90 80 80 gives four.
        EXPECT_EQ(platform::utf16_of(c.narrow), c.lossy) << c.what;
    }
    struct WideCase {
        const char* what;
        std::u16string wide;
        std::string lossy;
    } wide_cases[] = {
        {"lone high surrogate", std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},
        {"lone low surrogate", u"a" + std::u16string(1, char16_t(0xDC00)), "a\xef\xbf\xbd"},
        {"high surrogate before a letter", std::u16string(1, char16_t(0xDBFF)) + u"b",
         "\xef\xbf\xbd"
         "b"},
    };
    for (const WideCase& c : wide_cases) {
        EXPECT_EQ(platform::to_utf8(c.wide), std::nullopt) << c.what;
        // Only the surrogate is replaced: the "b" after 0xDBFF is kept, not swallowed as the
        // missing second half.
        EXPECT_EQ(platform::utf8_of(c.wide), c.lossy) << c.what;
    }
}

// Only A-Z and a-z fold; the neighbours of both ranges, Latin-1 and the full-width forms do
// not, whatever the locale: a name typed in another case must still be found, and no two
// different names may meet.
TEST(AsciiCase, FoldsAsciiLettersAlone) {
    struct Case {
        const char* what;
        std::u16string a, b;
        bool equal;
    } cases[] = {
        {"same text", u"COM1:", u"COM1:", true},
        {"other case", u"COM1:", u"com1:", true},
        {"mixed case", u"Button10", u"bUTTON10", true},
        {"both empty", u"", u"", true},
        {"one empty", u"a", u"", false},
        {"prefix only", u"COM1:", u"COM1", false},
        {"'@' and '`' (0x20 apart)", u"@", u"`", false},
        {"'[' and '{' (0x20 apart)", u"[", u"{", false},
        {"digits and their 0x20 neighbours", u"1", u"\x11", false},
        {"Latin-1 capital and small", u"\u00C9", u"\u00E9", false},
        {"dotted capital I", u"\u0130", u"i", false},
        {"full-width A", u"\uFF21", u"\uFF41", false},
        {"different letters", u"static", u"statid", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ascii_iequal(c.a, c.b), c.equal) << c.what;
        EXPECT_EQ(platform::ascii_iequal(c.b, c.a), c.equal) << c.what;
        // Comparing and folding must agree, so that a key stored in lower case finds the same
        // names as a direct comparison.
        EXPECT_EQ(platform::ascii_lower(c.a) == platform::ascii_lower(c.b), c.equal) << c.what;
        // The narrow forms fold the same, byte for byte (UTF-8 bytes are never letters).
        std::string na = platform::utf8_of(c.a), nb = platform::utf8_of(c.b);
        // U+00C9 and U+00E9 are C3 89 and C3 A9 in UTF-8, so their last bytes differ by exactly
        // 0x20, like a letter's two cases, and must still compare as different.
        EXPECT_EQ(platform::ascii_iequal(na, nb), c.equal) << c.what;
        EXPECT_EQ(platform::ascii_lower(na) == platform::ascii_lower(nb), c.equal) << c.what;
    }
    EXPECT_EQ(platform::ascii_lower(u"HKEY_Current_USER\u00C9"), u"hkey_current_user\u00C9");
    EXPECT_EQ(platform::ascii_lower(std::string_view("Up=0x26 XF86Launch1")),
              "up=0x26 xf86launch1");
    // The counter is an int because a char16_t would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (int c = 0; c < 0x10000; ++c) {
        char16_t u = static_cast<char16_t>(c);
        char16_t want = c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : u;
        ASSERT_EQ(platform::ascii_lower(u), want) << c;
        // From 0x80 up the cast gives a negative value where char is signed; such bytes must come
        // back unchanged.
        if (c < 0x100) {
            ASSERT_EQ(platform::ascii_lower(static_cast<char>(c)), static_cast<char>(want)) << c;
        }
    }
}

} // namespace
