// The template parsers on hand-made templates: every field lands where it belongs, and
// truncated or hostile input is refused without a read past its end.

#include "res_builder.h"
#include "resources/templates.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>

using namespace restest;
using namespace platform;

namespace {

// A plain-form dialog with two items, 135 bytes in all. The item count sits at byte 8, and each
// item starts on a 4-byte boundary: the header ends at 58 and item 1 starts at 60, item 1 ends at
// 90 and item 2 starts at 92. No padding follows the last creation byte, so cutting even one byte
// damages the template.
Blob plain_dialog() {
    Blob b;
    b.u32(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION).u32(0x11).u16(2);
    b.u16(1).u16(2).u16(141).u16(174);
    // A single zero word means no menu, and another means no class. The point size and face name
    // follow the title because the style has DS_SETFONT.
    b.u16(0).u16(0).str(u"Configure").u16(8).str(u"System");
    b.align4(); // item 1: an edit
    b.u32(WS_CHILD | WS_BORDER).u32(0).u16(42).u16(13).u16(22).u16(14).u16(1010);
    b.number(0x81).str(u"ab").u16(0);
    b.align4(); // item 2: a named class, text by number, negative place, creation data
    b.u32(WS_CHILD).u32(WS_EX_CLIENTEDGE).u16(0xFFFE).u16(3).u16(5).u16(6).u16(0xFFFF);
    b.str(u"MyClass").number(5).u16(3).u8(7).u8(8).u8(9);
    return b;
}

// The extended form opens with the words 1 and 0xFFFF and puts the help id and extended style
// before the style. Its font part adds a weight and two single bytes, the first of them italic,
// and an item has a help id and a 32-bit id. The 108 bytes end with the item's zero count of
// creation data.
Blob extended_dialog() {
    Blob b;
    b.u16(1).u16(0xFFFF).u32(77).u32(WS_EX_CAPTIONOKBTN).u32(DS_SETFONT | WS_POPUP).u16(1);
    b.u16(0).u16(0).u16(143).u16(85);
    b.number(102).str(u"Cls").str(u"About").u16(8).u16(400).u8(1).u8(0).str(u"System");
    b.align4();
    b.u32(3).u32(0).u32(WS_CHILD | SS_CENTER).u16(7).u16(10).u16(129).u16(8).u32(0xFFFFFFFF);
    b.number(0x82).str(u"Hi").u16(0);
    return b;
}

// Items are stored depth first: a popup has no id word, and its children follow it directly.
// MF_END marks the last item of a level, so the one on "Configure..." returns to the top level,
// where "Help" comes next.
Blob menu() {
    Blob b;
    b.u16(0).u16(0);
    b.u16(MF_POPUP).str(u"File");
    b.u16(0).u16(40007).str(u"Exit");
    b.u16(0).u16(0).str(u""); // a separator
    b.u16(MF_END).u16(40008).str(u"Configure...");
    b.u16(MF_POPUP | MF_END).str(u"Help");
    b.u16(MF_END).u16(40003).str(u"About");
    return b;
}

// A menu id and a button count, then seven words for each button: 4 + 2 * 14 = 32 bytes.
Blob menubar() {
    Blob b;
    b.u16(102).u16(2);
    b.u16(0xFFFE).u16(40001).u16(4).u16(0x18).u16(104).u16(0).u16(0);
    b.u16(0xFFFE).u16(40004).u16(4).u16(0x18).u16(40006).u16(0).u16(1);
    return b;
}

// A 6-byte header and two 14-byte entries, 34 bytes. The second entry stores its width and height
// as 0, which is how a one-byte size says 256.
Blob icon_group() {
    Blob b;
    b.u16(0).u16(1).u16(2);
    b.u8(32).u8(32).u8(16).u8(0).u16(1).u16(4).u32(744).u16(1);
    b.u8(0).u8(0).u8(0).u8(0).u16(1).u16(32).u32(9000).u16(2);
    return b;
}

// Runs a parser on an exactly-sized copy, so an over-read is a real out-of-bounds access.
template <class Out>
bool parse_copy(bool (*parser)(std::span<const BYTE>, Out&), const std::vector<BYTE>& bytes,
                size_t length, Out& out) {
    // The length must not exceed the size of bytes. The copy dies when this returns, so whatever a
    // test reads from out afterwards must not point into it.
    std::vector<BYTE> copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
    return parser(copy, out);
}

// The parser as a function of (bytes, prefix length): does it accept that prefix?
template <class Out> auto accepts(bool (*parser)(std::span<const BYTE>, Out&)) {
    // Out is deduced from the parser's signature and stays inside the lambda. That gives parsers
    // with different output types one common signature, so a single table can hold them, and each
    // call starts from a fresh result.
    return [parser](const std::vector<BYTE>& bytes, size_t length) {
        Out out;
        return parse_copy(parser, bytes, length, out);
    };
}

TEST(DialogTemplate, PlainFormFieldByField) {
    DialogTemplate t;
    Blob b = plain_dialog();
    ASSERT_TRUE(parse_copy(parse_dialog_template, b.bytes, b.bytes.size(), t));
    EXPECT_FALSE(t.extended);
    EXPECT_EQ(t.style, DWORD(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION));
    EXPECT_EQ(t.ex_style, 0x11u);
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.y, 2);
    EXPECT_EQ(t.cx, 141);
    EXPECT_EQ(t.cy, 174);
    EXPECT_TRUE(t.menu.empty());
    EXPECT_TRUE(t.window_class.empty());
    EXPECT_EQ(t.title, u"Configure");
    EXPECT_TRUE(t.has_font);
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.font_name, u"System");
    ASSERT_EQ(t.items.size(), 2u);

    const DialogItem& edit = t.items[0];
    EXPECT_EQ(edit.style, DWORD(WS_CHILD | WS_BORDER));
    EXPECT_EQ(edit.id, 1010u);
    EXPECT_EQ(edit.x, 42);
    EXPECT_EQ(edit.y, 13);
    EXPECT_EQ(edit.cx, 22);
    EXPECT_EQ(edit.cy, 14);
    EXPECT_TRUE(edit.window_class.is_number);
    EXPECT_EQ(edit.window_class.number, kClassEdit);
    EXPECT_EQ(edit.text.text, u"ab");
    EXPECT_TRUE(edit.creation_data.empty());

    const DialogItem& custom = t.items[1];
    EXPECT_EQ(custom.ex_style, DWORD(WS_EX_CLIENTEDGE));
    // The place is a signed word: 0xFFFE is read as -2, not 65534.
    EXPECT_EQ(custom.x, -2);
    EXPECT_EQ(custom.id, 0xFFFFu); // IDC_STATIC in a 16-bit id
    EXPECT_FALSE(custom.window_class.is_number);
    EXPECT_EQ(custom.window_class.text, u"MyClass");
    EXPECT_TRUE(custom.text.is_number);
    EXPECT_EQ(custom.text.number, 5);
    // The count word before the data is 3 and does not include itself, so exactly 7, 8 and 9
    // remain.
    EXPECT_EQ(custom.creation_data, (std::vector<BYTE>{7, 8, 9}));
}

TEST(DialogTemplate, ExtendedFormFieldByField) {
    DialogTemplate t;
    Blob b = extended_dialog();
    ASSERT_TRUE(parse_copy(parse_dialog_template, b.bytes, b.bytes.size(), t));
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.help_id, 77u);
    EXPECT_EQ(t.ex_style, DWORD(WS_EX_CAPTIONOKBTN));
    EXPECT_EQ(t.style, DWORD(DS_SETFONT | WS_POPUP));
    EXPECT_EQ(t.cx, 143);
    EXPECT_EQ(t.cy, 85);
    EXPECT_TRUE(t.menu.is_number);
    EXPECT_EQ(t.menu.number, 102);
    EXPECT_EQ(t.window_class.text, u"Cls");
    EXPECT_EQ(t.title, u"About");
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.weight, 400);
    EXPECT_EQ(t.italic, 1);
    EXPECT_EQ(t.font_name, u"System");
    ASSERT_EQ(t.items.size(), 1u);
    EXPECT_EQ(t.items[0].help_id, 3u);
    EXPECT_EQ(t.items[0].style, DWORD(WS_CHILD | SS_CENTER));
    // The extended form keeps all 32 bits of the id, where the plain form's item above gives
    // 0xFFFF for the same IDC_STATIC.
    EXPECT_EQ(t.items[0].id, 0xFFFFFFFFu);
    EXPECT_EQ(t.items[0].window_class.number, kClassStatic);
    EXPECT_EQ(t.items[0].text.text, u"Hi");
    EXPECT_EQ(t.items[0].x, 7);
    EXPECT_EQ(t.items[0].cx, 129);
}

TEST(DialogTemplate, NoFontWithoutSetFont) {
    Blob b;
    // The style lacks DS_SETFONT, so the template ends with the empty title. A parser that still
    // looked for a point size would run off the end and refuse it.
    b.u32(WS_POPUP).u32(0).u16(0).u16(0).u16(0).u16(10).u16(10).u16(0).u16(0).str(u"");
    DialogTemplate t;
    ASSERT_TRUE(parse_copy(parse_dialog_template, b.bytes, b.bytes.size(), t));
    EXPECT_FALSE(t.has_font);
    EXPECT_TRUE(t.font_name.empty());
    EXPECT_TRUE(t.items.empty());
}

TEST(MenuTemplate, TreeOfPopupsAndCommands) {
    MenuTemplate m;
    Blob b = menu();
    ASSERT_TRUE(parse_copy(parse_menu_template, b.bytes, b.bytes.size(), m));
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_TRUE(m.items[0].is_popup());
    EXPECT_EQ(m.items[0].text, u"File");
    ASSERT_EQ(m.items[0].children.size(), 3u);
    EXPECT_EQ(m.items[0].children[0].id, 40007);
    EXPECT_EQ(m.items[0].children[0].text, u"Exit");
    // A separator is an ordinary command item with id 0 and an empty text. It still takes a place
    // among the children.
    EXPECT_EQ(m.items[0].children[1].id, 0);
    EXPECT_TRUE(m.items[0].children[1].text.empty());
    EXPECT_EQ(m.items[0].children[2].id, 40008);
    // "Help" is found here only if the MF_END inside "File" closed that popup's level and not the
    // whole menu.
    EXPECT_EQ(m.items[1].text, u"Help");
    ASSERT_EQ(m.items[1].children.size(), 1u);
    EXPECT_EQ(m.items[1].children[0].id, 40003);
    EXPECT_FALSE(m.items[1].children[0].is_popup());
}

TEST(MenuBarTemplate, WordsIntoButtons) {
    MenuBarTemplate mb;
    Blob b = menubar();
    b.u16(0); // alignment padding after the last button is ignored
    ASSERT_TRUE(parse_copy(parse_menubar_template, b.bytes, b.bytes.size(), mb));
    EXPECT_EQ(mb.menu_id, 102);
    ASSERT_EQ(mb.buttons.size(), 2u);
    // The image word 0xFFFE is -2 as a signed number, which is I_IMAGENONE.
    EXPECT_EQ(mb.buttons[0].image, I_IMAGENONE);
    EXPECT_EQ(mb.buttons[0].command, 40001);
    EXPECT_EQ(mb.buttons[0].state, TBSTATE_ENABLED);
    // 0x18 is TBSTYLE_DROPDOWN (0x08) plus TBSTYLE_AUTOSIZE (0x10).
    EXPECT_EQ(mb.buttons[0].style, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE);
    EXPECT_EQ(mb.buttons[0].label_string, 104);
    EXPECT_EQ(mb.buttons[0].popup_index, 0);
    EXPECT_EQ(mb.buttons[1].command, 40004);
    EXPECT_EQ(mb.buttons[1].label_string, 40006);
    EXPECT_EQ(mb.buttons[1].popup_index, 1);
}

TEST(IconGroup, EntriesWithSizesAndIds) {
    IconGroup g;
    Blob b = icon_group();
    ASSERT_TRUE(parse_copy(parse_icon_group, b.bytes, b.bytes.size(), g));
    EXPECT_FALSE(g.cursor);
    ASSERT_EQ(g.images.size(), 2u);
    EXPECT_EQ(g.images[0].width, 32);
    EXPECT_EQ(g.images[0].colour_count, 16);
    EXPECT_EQ(g.images[0].bit_count, 4);
    EXPECT_EQ(g.images[0].bytes, 744u);
    EXPECT_EQ(g.images[0].id, 1);
    EXPECT_EQ(g.images[1].width, 256);
    EXPECT_EQ(g.images[1].height, 256);
    EXPECT_EQ(g.images[1].id, 2);
}

// Every proper prefix of each good template is refused.
TEST(Templates, RefuseEveryTruncation) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        std::function<bool(const std::vector<BYTE>&, size_t)> parse;
    };
    // These templates must end on their last needed byte. With trailing padding, as in the menu
    // bar test above, a slightly shorter prefix would still be complete and the loop below would
    // fail.
    const Case cases[] = {
        {"plain dialog", plain_dialog().bytes, accepts(parse_dialog_template)},
        {"extended dialog", extended_dialog().bytes, accepts(parse_dialog_template)},
        {"menu", menu().bytes, accepts(parse_menu_template)},
        {"menu bar", menubar().bytes, accepts(parse_menubar_template)},
        {"icon group", icon_group().bytes, accepts(parse_icon_group)}};
    for (const Case& c : cases) {
        // The whole template must pass first, so that the refusals below come from the cut and not
        // from a bad sample.
        EXPECT_TRUE(c.parse(c.bytes, c.bytes.size())) << c.what;
        for (size_t n = 0; n < c.bytes.size(); ++n)
            EXPECT_FALSE(c.parse(c.bytes, n)) << c.what << " cut to " << n << " bytes";
    }
}

TEST(Templates, RefuseHostileCounts) {
    // A dialog claiming 65535 items with room for one.
    Blob many = plain_dialog();
    // The count follows the two 32-bit styles, low byte first, so bytes 8 and 9 together become
    // 0xFFFF.
    many.bytes[8] = 0xFF;
    many.bytes[9] = 0xFF;
    DialogTemplate t;
    EXPECT_FALSE(parse_copy(parse_dialog_template, many.bytes, many.bytes.size(), t));

    // A menu bar claiming three buttons with data for two.
    Blob bar = menubar();
    // The low byte of the button count. A third button would need bytes 32 to 45, and the data
    // ends at 32.
    bar.bytes[2] = 3;
    MenuBarTemplate mb;
    EXPECT_FALSE(parse_copy(parse_menubar_template, bar.bytes, bar.bytes.size(), mb));

    // An icon group claiming 100 images.
    Blob icons = icon_group();
    // The low byte of the image count. A hundred entries would need 6 + 100 * 14 = 1406 bytes, and
    // there are 34.
    icons.bytes[4] = 100;
    IconGroup g;
    EXPECT_FALSE(parse_copy(parse_icon_group, icons.bytes, icons.bytes.size(), g));
}

TEST(Templates, RefuseMalformedMenus) {
    struct Case {
        const char* what;
        Blob bytes;
        bool ok;
    };
    // Builds a chain of popups, each the last item of its level, with one command at the bottom.
    // The leaf's MF_END therefore ends all the levels at once. The cases place the parser's depth
    // limit somewhere between 15 and 40 popups without fixing the exact number.
    auto nested = [](int depth) {
        Blob b;
        b.u16(0).u16(0);
        for (int i = 0; i < depth; ++i)
            b.u16(MF_POPUP | MF_END).str(u"P");
        b.u16(MF_END).u16(1).str(u"Leaf");
        return b;
    };
    Blob no_end;
    // Both items are complete, but neither has MF_END, so the parser reaches the end of the data
    // while still expecting another item.
    no_end.u16(0).u16(0).u16(0).u16(1).str(u"A").u16(0).u16(2).str(u"B");
    Blob extended_form;
    extended_form.u16(1).u16(4).u32(0).u16(MF_END).u16(1).str(u"A");
    Blob offset_past_end;
    // The image is 12 bytes long, so an offset of 200 points far outside it.
    offset_past_end.u16(0).u16(200).u16(MF_END).u16(1).str(u"A");
    Blob offset_skips_header_extra;
    // The offset counts from the end of the 4-byte header: 2 skips the 0xBEEF word, and the first
    // item starts at byte 6.
    offset_skips_header_extra.u16(0).u16(2).u16(0xBEEF).u16(MF_END).u16(9).str(u"A");
    const Case cases[] = {{"nested 3 deep", nested(3), true},
                          {"nested 15 deep", nested(15), true},
                          {"nested 40 deep", nested(40), false},
                          {"no MF_END at the top level", no_end, false},
                          {"extended menu form", extended_form, false},
                          {"header offset past the end", offset_past_end, false},
                          {"header offset honoured", offset_skips_header_extra, true}};
    for (const Case& c : cases) {
        MenuTemplate m;
        EXPECT_EQ(parse_copy(parse_menu_template, c.bytes.bytes, c.bytes.bytes.size(), m), c.ok)
            << c.what;
    }
}

} // namespace
