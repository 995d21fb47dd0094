// Text: placement and alignment in rectangles, clipping, measuring, prefixes, colours.
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace gdi_test;

namespace {

// Comparing sums instead of halves keeps odd widths exact: a box from 10 to 130 gives 140, ink
// from 40 to 101 gives 141, half a pixel off. Tolerances on these sums are therefore in half
// pixels, so 4 means 2 pixels.
int mid2(LONG a, LONG b) {
    return static_cast<int>(a + b);
} // twice the middle

struct AlignCase {
    const char* name;
    UINT format;
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of AlignCase.
void PrintTo(const AlignCase& c, std::ostream* os) {
    *os << c.name;
}

class DrawTextAligns : public ::testing::TestWithParam<AlignCase> {};

TEST_P(DrawTextAligns, InkSitsWhereAsked) {
    const UINT f = GetParam().format;
    Canvas canvas(140, 80);
    RECT box{10, 20, 130, 60};
    // With an opaque background the text's whole cell could be painted, and ink() would then
    // measure the cell instead of the letters.
    SetBkMode(canvas.dc, TRANSPARENT);
    RECT r = box;
    ASSERT_GT(DrawTextW(canvas.dc, u"Corvane", -1, &r, f), 0);
    RECT ink = canvas.ink();
    ASSERT_LT(ink.left, ink.right) << "something was drawn";
    EXPECT_GE(ink.left, box.left);
    EXPECT_LE(ink.right, box.right);
    EXPECT_GE(ink.top, box.top);
    EXPECT_LE(ink.bottom, box.bottom);
    // DT_LEFT and DT_TOP are zero and cannot be tested with &, so the left and top cases are what
    // remains in the else branches.
    if (f & DT_CENTER)
        EXPECT_LE(std::abs(mid2(ink.left, ink.right) - mid2(box.left, box.right)), 4);
    else if (f & DT_RIGHT)
        EXPECT_LE(box.right - ink.right, 2);
    else
        EXPECT_LE(ink.left - box.left, 2);
    // The letters of this word have no descenders, so their ink sits above the middle of the
    // line's cell. That is why 2.5 pixels are allowed here and up to 4 below the top edge in the
    // other branch.
    if (f & DT_VCENTER)
        EXPECT_LE(std::abs(mid2(ink.top, ink.bottom) - mid2(box.top, box.bottom)), 5);
    else
        EXPECT_LE(ink.top - box.top, 4);
}

// DT_VCENTER is paired with DT_SINGLELINE because GDI honours it for single lines. The names end
// up in the test names, so they must be unique and hold no spaces or punctuation but the
// underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawTextAligns,
    ::testing::Values(AlignCase{"left", DT_LEFT | DT_SINGLELINE},
                      AlignCase{"centre", DT_CENTER | DT_SINGLELINE},
                      AlignCase{"right", DT_RIGHT | DT_SINGLELINE},
                      AlignCase{"centre_middle", DT_CENTER | DT_VCENTER | DT_SINGLELINE},
                      AlignCase{"left_middle", DT_VCENTER | DT_SINGLELINE},
                      AlignCase{"multi_line_centre", DT_CENTER | DT_WORDBREAK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrawText, ClipsToItsRectangleUnlessNoClip) {
    Canvas canvas(100, 40);
    // At 15 pixels wide the box is far too narrow for the text, while the canvas leaves 65 pixels
    // to its right where unclipped ink can show.
    RECT box{20, 10, 35, 30};
    RECT r = box;
    DrawTextW(canvas.dc, u"A long line of text", -1, &r, DT_LEFT | DT_SINGLELINE);
    RECT ink = canvas.ink();
    EXPECT_GE(ink.left, box.left);
    EXPECT_LE(ink.right, box.right);
    EXPECT_LE(ink.bottom, box.bottom);

    // ink() covers whatever is on the canvas, so the first drawing has to be wiped before the
    // second is measured.
    canvas.fill(RGB(255, 255, 255));
    r = box;
    DrawTextW(canvas.dc, u"A long line of text", -1, &r, DT_LEFT | DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(canvas.ink().right, box.right);
}

TEST(DrawText, CalcRectMeasuresAndDrawsNothing) {
    Canvas canvas(200, 100);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, u"Button 10", 9, &extent));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    // A 1 by 1 rectangle away from the origin shows that the left and top edges stay and the size
    // is replaced: right becomes 5 + extent.cx, bottom 7 + tm.tmHeight.
    RECT r{5, 7, 6, 8};
    int h = DrawTextW(canvas.dc, u"Button 10", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(h, tm.tmHeight);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right - r.left, extent.cx);
    EXPECT_EQ(r.bottom - r.top, tm.tmHeight);
    // An untouched canvas reports its ink as the all-zero rectangle.
    EXPECT_EQ(canvas.ink(), (RECT{0, 0, 0, 0}));

    // Word breaking: lines no wider than the box (each word here fits), several of them.
    RECT wrap{0, 0, 60, 0};
    int wrapped = DrawTextW(canvas.dc, u"Display diagnostic info (graphics)", -1, &wrap,
                            DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GE(wrapped, 2 * tm.tmHeight);
    // The height is a whole number of lines, with no extra leading added between them.
    EXPECT_EQ(wrapped % tm.tmHeight, 0);
    EXPECT_LE(wrap.right, 60);
    // Explicit line ends count without word breaking; a single line ignores them.
    RECT lines{0, 0, 200, 0};
    // The pair "\r\n" must count as one line end; taken as two, it would give four lines here.
    EXPECT_EQ(DrawTextW(canvas.dc, u"one\r\ntwo\nthree", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
    RECT single{0, 0, 200, 0};
    EXPECT_EQ(DrawTextW(canvas.dc, u"one\r\ntwo", -1, &single, DT_CALCRECT | DT_SINGLELINE),
              tm.tmHeight);
}

TEST(DrawText, PrefixUnderlinesUnlessNoPrefix) {
    Canvas canvas(100, 20);
    // All four start at left 0, so after DT_CALCRECT the right edge is the text's width and can be
    // compared directly.
    RECT with{0, 0, 0, 0}, without{0, 0, 0, 0}, plain{0, 0, 0, 0}, amp{0, 0, 0, 0};
    DrawTextW(canvas.dc, u"&File", -1, &with, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(canvas.dc, u"&File", -1, &without, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    DrawTextW(canvas.dc, u"File", -1, &plain, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(canvas.dc, u"A&&B", -1, &amp, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(with.right, plain.right) << "the prefix takes no room";
    EXPECT_GT(without.right, plain.right) << "DT_NOPREFIX shows the '&'";
    RECT ab{0, 0, 0, 0};
    DrawTextW(canvas.dc, u"A&B", -1, &ab, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(amp.right, ab.right) << "'&&' shows one '&'";

    // The underline is a row below the letters' ink.
    RECT r{0, 0, 100, 20};
    // None of the letters in "File" goes below the baseline, so the lowest ink of the bare word
    // lies above the row where the underline is drawn.
    DrawTextW(canvas.dc, u"File", -1, &r, DT_SINGLELINE);
    RECT bare = canvas.ink();
    canvas.fill(RGB(255, 255, 255));
    DrawTextW(canvas.dc, u"&File", -1, &r, DT_SINGLELINE);
    RECT underlined = canvas.ink();
    EXPECT_GT(underlined.bottom, bare.bottom);
}

TEST(DrawText, ColoursAndBackgroundModes) {
    Canvas canvas(80, 20);
    // Canvas, text and background have three different colours, so each pixel can be told apart by
    // its value alone.
    canvas.fill(RGB(0, 0, 200));
    SetTextColor(canvas.dc, RGB(255, 255, 0));
    SetBkColor(canvas.dc, RGB(0, 128, 0));
    EXPECT_EQ(GetTextColor(canvas.dc), RGB(255, 255, 0));
    // SetBkMode returns the previous mode, so this also checks that a new canvas starts out as
    // OPAQUE.
    EXPECT_EQ(SetBkMode(canvas.dc, OPAQUE), OPAQUE);
    RECT r{0, 0, 80, 20};
    DrawTextW(canvas.dc, u"Up", -1, &r, DT_SINGLELINE);
    // Solid rendering: only the text colour and the background colour, no blends.
    int text = 0, bk = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x) {
            COLORREF c = canvas.at(x, y);
            if (c == RGB(255, 255, 0))
                ++text;
            else if (c == RGB(0, 128, 0))
                ++bk;
            else
                ASSERT_EQ(c, RGB(0, 0, 200)) << x << "," << y;
        }
    // The loop would also pass on a canvas where nothing was drawn; these counts rule that out.
    EXPECT_GT(text, 10);
    EXPECT_GT(bk, 10) << "OPAQUE fills the text's cell";

    canvas.fill(RGB(0, 0, 200));
    EXPECT_EQ(SetBkMode(canvas.dc, TRANSPARENT), OPAQUE);
    DrawTextW(canvas.dc, u"Up", -1, &r, DT_SINGLELINE);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_NE(canvas.at(x, y), RGB(0, 128, 0));
    EXPECT_EQ(SetBkMode(canvas.dc, 7), 0) << "unknown mode";
}

TEST(ExtTextOut, OpaqueRectangleAndClipping) {
    Canvas canvas(60, 20);
    SetBkColor(canvas.dc, RGB(10, 20, 30));
    // ETO_OPAQUE fills the rectangle with the background colour even though the mode is
    // TRANSPARENT.
    SetBkMode(canvas.dc, TRANSPARENT);
    RECT r{2, 2, 12, 18};
    ASSERT_TRUE(
        ExtTextOutW(canvas.dc, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &r, u"Wide text", 9, nullptr));
    EXPECT_EQ(canvas.at(2, 2), RGB(10, 20, 30));
    // Right and bottom are exclusive, so (11, 17) is the last pixel inside a rectangle ending at
    // 12, 18.
    EXPECT_EQ(canvas.at(11, 17), RGB(10, 20, 30));
    RECT ink = canvas.ink();
    EXPECT_EQ(ink, (RECT{2, 2, 12, 18})) << "nothing outside the clip";
    EXPECT_FALSE(ExtTextOutW(canvas.dc, 0, 0, ETO_OPAQUE, nullptr, u"x", 1, nullptr));
}

TEST(Text, WindowDcOriginMovesText) {
    Canvas plain(100, 60);
    Canvas moved(100, 60, POINT{13, 9}, RECT{0, 0, 100, 60});
    RECT r{0, 0, 60, 20};
    DrawTextW(plain.dc, u"OK", -1, &r, DT_SINGLELINE);
    r = RECT{0, 0, 60, 20};
    DrawTextW(moved.dc, u"OK", -1, &r, DT_SINGLELINE);
    RECT a = plain.ink(), b = moved.ink();
    // Taking the difference of the two inks cancels the space the font leaves around the letters,
    // so the origin's shift of 13 and 9 remains.
    EXPECT_EQ(b.left - a.left, 13);
    EXPECT_EQ(b.top - a.top, 9);
}

TEST(Text, MetricsOfTheDialogFont) {
    HFONT font = platform::dialog_font(u"System", 8);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(platform::dialog_font(u"System", 8), font) << "cached";
    Canvas canvas(10, 10);
    SelectObject(canvas.dc, font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    EXPECT_EQ(tm.tmHeight, 11) << "DejaVu Sans at 9 px";
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    SIZE units = platform::dialog_base_units(u"System", 8);
    EXPECT_EQ(units.cy, 11);
    EXPECT_GE(units.cx, 4);
    EXPECT_LE(units.cx, 7);
    EXPECT_TRUE(DeleteObject(font)) << "shared: DeleteObject leaves it";
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));

    LOGFONTW lf{};
    // A negative lfHeight asks for the height of the characters, not of the whole line cell.
    lf.lfHeight = -14;
    lf.lfWeight = FW_BOLD;
    HFONT big = CreateFontIndirectW(&lf);
    ASSERT_NE(big, nullptr);
    LOGFONTW back{};
    ASSERT_EQ(GetObjectW(big, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfHeight, -14);
    HGDIOBJ old = SelectObject(canvas.dc, big);
    EXPECT_EQ(old, font);
    SIZE s14{}, s9{};
    GetTextExtentPoint32W(canvas.dc, u"Hello", 5, &s14);
    // The old font goes back for two reasons: the next measurement needs it, and GDI does not
    // delete a font that is still selected into a DC.
    SelectObject(canvas.dc, old);
    GetTextExtentPoint32W(canvas.dc, u"Hello", 5, &s9);
    EXPECT_GT(s14.cx, s9.cx);
    EXPECT_GT(s14.cy, s9.cy);
    EXPECT_TRUE(DeleteObject(big));
}

// Text calls with fontconfig told of no font folder at all; a bit set for each that did
// not fail softly, or when standard error did not say why exactly once.
int text_calls_without_fonts() {
    // The process id keeps test processes running side by side from sharing files.
    std::string conf = ::testing::TempDir() + std::to_string(getpid()) + "-no_fonts.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // fontconfig reads it.
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // This must come before the first text call, since fontconfig loads its configuration once, on
    // first use.
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    std::string log = ::testing::TempDir() + std::to_string(getpid()) + "-no_fonts.log";
    if (!std::freopen(log.c_str(), "w", stderr)) return 128;
    Canvas canvas(60, 20);
    RECT r{0, 0, 60, 20};
    // The result becomes an exit status, which holds 8 bits: the checks use 1 to 64 and 128 means
    // the log could not be opened. A status of 33, for instance, is 1 + 32: DrawTextW and
    // GetTextExtentPoint32W did not fail as expected.
    int failed = 0;
    if (DrawTextW(canvas.dc, u"Hello", 5, &r, DT_LEFT) != 0) failed |= 1;
    if (ExtTextOutW(canvas.dc, 0, 0, 0, nullptr, u"Hello", 5, nullptr)) failed |= 2;
    if (!(canvas.ink() == RECT{0, 0, 0, 0})) failed |= 4;
    LOGFONTW lf{};
    lf.lfHeight = -12;
    if (CreateFontIndirectW(&lf) != nullptr) failed |= 8;
    SIZE units = platform::dialog_base_units(u"System", 8);
    // Without a font the base units fall back to 4 by 8 instead of zero.
    if (units.cx != 4 || units.cy != 8) failed |= 16;
    SIZE extent{};
    if (GetTextExtentPoint32W(canvas.dc, u"x", 1, &extent)) failed |= 32;
    std::fflush(stderr);
    std::ifstream in(log);
    int said = 0;
    for (std::string line; std::getline(in, line);)
        said += line.rfind("corvane: gdi: no font for text", 0) == 0;
    // Several calls above fail for the same reason, yet the message may appear once; both silence
    // and a repeat set this bit.
    if (said != 1) failed |= 64;
    return failed;
}

// With no font at all, text is simply not drawn: one line on standard error says why, once,
// and every text call fails softly. In a child process of its own, so that fontconfig is
// asked afresh.
TEST(TextWithoutFonts, NothingIsDrawnAndOneLineSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(text_calls_without_fonts()), ::testing::ExitedWithCode(0), "");
}

} // namespace
