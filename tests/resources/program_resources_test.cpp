// The program's own resources, as compiled from corvane.rc and linked into this binary: each
// is found by its number or name and holds what the driver relies on.

#include <windows.h>
#include <commctrl.h>

#include "resource.h"
#include "resources/resource_table.h"
#include "resources/templates.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

using namespace platform;

namespace {

// Gives a view straight into the resource as it lies in this binary: nothing is copied and there
// is nothing to free. A missing resource gives an empty span, which the template parsers refuse,
// as the truncation test at the end checks with its cut to 0 bytes.
std::span<const BYTE> data_of(LPCWSTR type, LPCWSTR name) {
    // FindResourceW takes the name before the type, the reverse of this helper's own order. A null
    // module means the running program.
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found) return {};
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    return {bytes, SizeofResource(nullptr, found)};
}

TEST(ProgramResources, AllInUsEnglish) {
    const ResourceTable& table = program_resources();
    // An empty table would let the loop below pass without checking a single entry.
    ASSERT_FALSE(table.entries().empty());
    for (const ResourceEntry& e : table.entries())
        EXPECT_EQ(e.language, 0x0409);
}

TEST(ProgramResources, EveryString) {
    struct Case {
        UINT id;
        const char16_t* text;
    };
    const Case cases[] = {{IDS_TITLE, u"ce_corvane"},
                          {IDS_CLASS, u"CE_CORVANE"},
                          {IDS_FILE, u"File"},
                          {IDS_HELP, u"Help"},
                          {IDS_PORT_READY, u"Port ready, Corvane not found"},
                          {IDS_PORT_UNAVAILABLE, u"Port unavailable"},
                          {IDS_FUNCTIONING, u"Corvane functioning"}};
    for (const Case& c : cases) {
        WCHAR buffer[256];
        // Filled with a nonzero pattern so that a missing terminator shows: the string built from
        // the buffer would run on into 0xABAB characters.
        std::memset(buffer, 0xAB, sizeof buffer);
        // The count returned is in characters and leaves out the terminator, hence the comparison
        // with the plain length of the text.
        int n = LoadStringW(platform::program_instance(), c.id, buffer, 256);
        EXPECT_EQ(std::u16string(buffer), c.text) << c.id;
        EXPECT_EQ(n, int(std::char_traits<char16_t>::length(c.text))) << c.id;
        // With NULL for the instance too.
        EXPECT_EQ(LoadStringW(nullptr, c.id, buffer, 256), n);
    }
}

TEST(ProgramResources, LoadStringLimitsAndPointers) {
    WCHAR buffer[8];
    std::memset(buffer, 0xAB, sizeof buffer);
    // At most size - 1 characters, then the terminator; the rest untouched.
    EXPECT_EQ(LoadStringW(nullptr, IDS_PORT_UNAVAILABLE, buffer, 5), 4);
    EXPECT_EQ(std::u16string(buffer), u"Port");
    // With size 5, "Port" fills places 0 to 3 and the terminator place 4, so place 5 is the first
    // that must still hold the fill pattern.
    EXPECT_EQ(buffer[5], WCHAR(0xABAB));
    // Size 1 has room for the terminator only: the text becomes empty and the count is 0, though
    // the string exists.
    EXPECT_EQ(LoadStringW(nullptr, IDS_FILE, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);

    // Size 0: a read-only pointer to the stored text, and its full length.
    const WCHAR* text = nullptr;
    // With size 0 the buffer argument is taken as the address of a pointer to fill in, which is
    // why &text is cast to a string pointer.
    int n = LoadStringW(nullptr, IDS_FUNCTIONING, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_EQ(n, 19);
    ASSERT_NE(text, nullptr);
    // Strings in a resource are stored with a length and no terminator, so the returned count has
    // to bound the copy.
    EXPECT_EQ(std::u16string(text, size_t(n)), u"Corvane functioning");

    // Absent strings: in an existing block (2, beside 1 and 3) and in a missing one.
    for (UINT absent : {2u, 40010u, 500u, 0x10000u}) {
        // Reset for each id, so that the zero found afterwards was written by this very call.
        // Strings are stored in blocks of sixteen, block id / 16 + 1: id 2 falls in block 1 and id
        // 500 in block 32. 0x10000 does not fit in the 16 bits of a resource number.
        buffer[0] = u'x';
        EXPECT_EQ(LoadStringW(nullptr, absent, buffer, 8), 0) << absent;
        EXPECT_EQ(buffer[0], 0) << absent;
    }
    // A null buffer or a negative size must give 0 and no write.
    EXPECT_EQ(LoadStringW(nullptr, IDS_FILE, nullptr, 8), 0);
    EXPECT_EQ(LoadStringW(nullptr, IDS_FILE, buffer, -1), 0);
}

TEST(ProgramResources, MenuItemsAndCommands) {
    MenuTemplate menu;
    ASSERT_TRUE(parse_menu_template(data_of(RT_MENU, MAKEINTRESOURCEW(IDM_MENU)), menu));
    // Size checks here are ASSERTs because the lines after them index into the list; an EXPECT
    // would carry on and read past its end.
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].text, u"File");
    EXPECT_TRUE(menu.items[0].is_popup());
    ASSERT_EQ(menu.items[0].children.size(), 2u);
    EXPECT_EQ(menu.items[0].children[0].text, u"Exit");
    // The command numbers are the handheld's, fixed: checked as numbers, and the names as
    // the same numbers.
    EXPECT_EQ(menu.items[0].children[0].id, 40007);
    EXPECT_EQ(IDM_EXIT, 40007);
    EXPECT_EQ(menu.items[0].children[1].text, u"Configure...");
    EXPECT_EQ(menu.items[0].children[1].id, 40008);
    EXPECT_EQ(IDM_CONFIGURE, 40008);
    EXPECT_EQ(menu.items[1].text, u"Help");
    ASSERT_EQ(menu.items[1].children.size(), 1u);
    EXPECT_EQ(menu.items[1].children[0].text, u"About");
    EXPECT_EQ(menu.items[1].children[0].id, 40003);
    EXPECT_EQ(IDM_ABOUT, 40003);
    // The same menu by its "#number" name.
    EXPECT_EQ(data_of(RT_MENU, u"#102").data(), data_of(RT_MENU, MAKEINTRESOURCEW(102)).data());
}

TEST(ProgramResources, MenuBarWords) {
    std::span<const BYTE> raw = data_of(RT_RCDATA, MAKEINTRESOURCEW(IDM_MENUBAR));
    ASSERT_EQ(raw.size(), 32u);
    // Two words of heading, the menu's number and the button count, then seven words for each
    // button: 2 + 2 * 7 = 16 words, the 32 bytes asserted above. Each word is put together low
    // byte first in the loop.
    const WORD expected[16] = {102, 2,      0xFFFE, 40001, 0x04, 0x18,  104, 0,
                               0,   0xFFFE, 40004,  0x04,  0x18, 40006, 0,   1};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(WORD(raw[2 * i] | (raw[2 * i + 1] << 8)), expected[i]) << "word " << i;

    MenuBarTemplate bar;
    ASSERT_TRUE(parse_menubar_template(raw, bar));
    EXPECT_EQ(bar.menu_id, IDM_MENU);
    ASSERT_EQ(bar.buttons.size(), 2u);
    EXPECT_EQ(bar.buttons[0].command, IDM_FILE_BUTTON);
    EXPECT_EQ(bar.buttons[1].command, IDM_HELP_BUTTON);
    // The image word is stored as 0xFFFE and I_IMAGENONE is -2, so the parser has to read it as a
    // signed 16-bit number; taken as unsigned it would be 65534.
    EXPECT_EQ(bar.buttons[1].image, I_IMAGENONE);
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one. After a failure the caller still gets t, in whatever state the parser left it.
DialogTemplate dialog(const char16_t* name) {
    DialogTemplate t;
    EXPECT_TRUE(parse_dialog_template(data_of(RT_DIALOG, name), t)) << "dialog";
    return t;
}

// One expected control, positions and sizes in dialog units. The tests fill it by position, so the
// order of the fields must not change without changing their lists.
struct Control {
    WORD window_class;
    const char16_t* text;
    DWORD id;
    DWORD style;
    SHORT x, y, cx, cy;
};

void expect_controls(const DialogTemplate& t, const std::vector<Control>& expected) {
    // A failed ASSERT leaves only this helper; the test that called it goes on. Controls are
    // compared by index, so their order in the template is checked along with their contents.
    ASSERT_EQ(t.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const DialogItem& item = t.items[i];
        const Control& want = expected[i];
        // Adds the control's index and text to any failure below. The text is narrowed one
        // character at a time, which suits the plain ASCII labels used here.
        SCOPED_TRACE(testing::Message()
                     << "control " << i << " \""
                     << std::string(want.text,
                                    want.text + std::char_traits<char16_t>::length(want.text))
                     << "\"");
        // Standard control classes are stored as a number in place of a name; the number means
        // something only when this flag is set.
        EXPECT_TRUE(item.window_class.is_number);
        EXPECT_EQ(item.window_class.number, want.window_class);
        EXPECT_EQ(item.text.text, want.text);
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.style, want.style);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_TRUE(item.creation_data.empty());
    }
}

TEST(ProgramResources, ConfigureDialog) {
    DialogTemplate t = dialog(IDD_CONFIG);
    // DS_SETFONT only says that font fields follow in the template, so it is masked out here and
    // the font itself is checked below.
    EXPECT_EQ(t.style & ~DWORD(DS_SETFONT),
              DWORD(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(t.ex_style, 0u);
    EXPECT_EQ(t.cx, 141);
    EXPECT_EQ(t.cy, 174);
    EXPECT_EQ(t.title, u"Configure");
    EXPECT_TRUE(t.has_font);
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.font_name, u"System");

    const DWORD child = WS_CHILD | WS_VISIBLE;
    const DWORD label = child | WS_GROUP | SS_LEFT;
    const DWORD edit = child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    const DWORD check = child | WS_TABSTOP | BS_AUTOCHECKBOX;
    // The labels all share this id, so they can be told apart only by their place in the list.
    const DWORD none = 0xFFFF;
    std::vector<Control> want = {{kClassStatic, u"Key code definitions (hex)", none,
                                  child | WS_GROUP | SS_CENTER, 7, 2, 127, 8}};
    const char16_t* names[14] = {u"Up",       u"Down",     u"Left",     u"Right",    u"Button 1",
                                 u"Button 2", u"Button 3", u"Button 4", u"Button 5", u"Button 6",
                                 u"Button 7", u"Button 8", u"Button 9", u"Button 10"};
    for (int i = 0; i < 14; ++i) {
        // Left column at 7 / 42, right column at 72 / 108, one row of two every 14 units;
        // the right column's label and edit sit one unit higher.
        bool right = i % 2 == 1;
        // Integer division gives both controls of a pair the same row. For i = 5, "Button 2",
        // right is true and row is 14 * 2 = 28: the label lands at 72, 43 and its edit at 108, 40.
        SHORT row = SHORT(14 * (i / 2));
        want.push_back({kClassStatic, names[i], none, label, SHORT(right ? 72 : 7),
                        SHORT((right ? 15 : 16) + row), SHORT(i == 13 ? 34 : 32), 8});
        // Edit ids run on from IDC_KEY_FIRST in the order of names, so "Up" has the first and
        // "Button 10" the first plus 13. Reordering either one alone would pair a key with the
        // wrong field.
        want.push_back({kClassEdit, u"", DWORD(IDC_KEY_FIRST + i), edit, SHORT(right ? 108 : 42),
                        SHORT((right ? 12 : 13) + row), 22, 14});
    }
    want.push_back({kClassButton, u"Display diagnostic info (graphics)", IDC_DIAGNOSTICS, check, 7,
                    115, 127, 11});
    want.push_back(
        {kClassButton, u"Transmit button/joystick info", IDC_TRANSMIT, check, 7, 129, 127, 11});
    expect_controls(t, want);
    // No push button: the caption's OK button is the only way out.
    for (const DialogItem& item : t.items) {
        if (item.window_class.number == kClassButton) {
            // The button kind is a number in the low style bits, not a flag, and a plain push
            // button is kind 0. It can be ruled out only by masking and comparing the whole kind.
            EXPECT_EQ(item.style & BS_TYPEMASK, DWORD(BS_AUTOCHECKBOX));
        }
    }
}

TEST(ProgramResources, AboutDialog) {
    DialogTemplate t = dialog(u"about"); // names match ignoring case
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.style & ~DWORD(DS_SETFONT), DWORD(WS_POPUP | WS_CAPTION));
    EXPECT_EQ(t.ex_style, 0x80000000u);
    EXPECT_EQ(t.cx, 143);
    EXPECT_EQ(t.cy, 85);
    EXPECT_EQ(t.title, u"About CE Corvane");
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.font_name, u"System");
    ASSERT_EQ(t.items.size(), 4u);
    // The left and top of each line. The third starts at 6, one unit left of the others, so the
    // places are listed and not computed.
    const SHORT places[4][2] = {{7, 10}, {7, 24}, {6, 39}, {7, 54}};
    for (size_t i = 0; i < 4; ++i) {
        const DialogItem& item = t.items[i];
        EXPECT_EQ(item.window_class.number, kClassStatic);
        // SS_CENTER is likewise a value in the low bits, so it is compared after masking;
        // SS_NOPREFIX lies outside this mask and gets its own check below.
        EXPECT_EQ(item.style & 0xF, DWORD(SS_CENTER)) << i;
        EXPECT_EQ(item.style & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE)) << i;
        EXPECT_EQ(item.x, places[i][0]) << i;
        EXPECT_EQ(item.y, places[i][1]) << i;
        EXPECT_EQ(item.cx, 129) << i;
        EXPECT_EQ(item.cy, 8) << i;
        EXPECT_FALSE(item.text.text.empty()) << i;
        if (item.window_class.number == kClassButton) ADD_FAILURE() << "a push button";
    }
    EXPECT_EQ(t.items[0].text.text, u"Pocket PC Corvane Driver 1.0");
    EXPECT_EQ(t.items[0].style & SS_NOPREFIX, DWORD(SS_NOPREFIX));
}

// A bitmap resource: the info header, then the palette, then the pixel rows, bottom row first.
struct Dib {
    // Borrowed, not owned: the bytes must outlive the Dib, since pixel() reads them on each call.
    std::span<const BYTE> raw;
    LONG width = 0, height = 0;
    WORD bits = 0;
    DWORD compression = 0, colours_used = 0;

    // With fewer than the 40 header bytes all fields stay zero, and the size checks in the tests
    // then fail before a pixel is read.
    explicit Dib(std::span<const BYTE> bytes) : raw(bytes) {
        if (raw.size() < 40) return;
        auto u32 = [&](size_t at) {
            // The top byte is widened to DWORD before the shift because a value of 0x80 or more,
            // shifted by 24 as an int, would reach the sign bit.
            return DWORD(raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 | DWORD(raw[at + 3]) << 24);
        };
        width = LONG(u32(4));
        height = LONG(u32(8));
        bits = WORD(raw[14] | raw[15] << 8);
        compression = u32(16);
        colours_used = u32(32);
    }
    // Rows are padded to a multiple of four bytes: 11 pixels of 4 bits are 44 bits, which round up
    // to two 32-bit units, so 8 bytes.
    size_t stride() const { return ((size_t(width) * bits + 31) / 32) * 4; }
    size_t palette_entries() const {
        // A count of 0 in the header means a full palette, 16 entries at 4 bits. Above 8 bits the
        // colours are in the pixels themselves and no palette is counted.
        return bits <= 8 ? (colours_used ? colours_used : 1u << bits) : 0;
    }
    size_t pixels_at() const { return 40 + 4 * palette_entries(); }
    // (r, g, b) of the pixel at (x, y), y counted from the top.
    std::array<int, 3> pixel(int x, int y) const {
        // Row 0 from the top is stored last: with height 11 it begins 10 strides into the pixels.
        // An icon's height also counts its mask rows, so this lookup suits plain bitmaps only. No
        // bounds are checked here; callers compare the raw size first.
        const BYTE* row = raw.data() + pixels_at() + stride() * size_t(height - 1 - y);
        // Pixels and palette entries both store blue first, so the bytes are turned round to give
        // red, green, blue.
        if (bits == 24) return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
        // Any depth other than 24 is read as 4 bits, two pixels to a byte with the left one in the
        // high half: x = 5 is the low half of byte 2. Tests assert the depth before they come
        // here.
        int index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0xF;
        const BYTE* entry = raw.data() + 40 + 4 * index;
        return {entry[2], entry[1], entry[0]};
    }
};

TEST(ProgramResources, ControllerPicture) {
    Dib picture(data_of(RT_BITMAP, IDB_CORVANE));
    ASSERT_EQ(picture.width, 240);
    ASSERT_EQ(picture.height, 218);
    ASSERT_EQ(picture.bits, 24);
    ASSERT_EQ(picture.compression, 0u);
    // Must come before the first pixel() call, which trusts the header and would read past the end
    // of a short bitmap.
    ASSERT_GE(picture.raw.size(), picture.pixels_at() + picture.stride() * 218);

    const std::array<int, 3> white{255, 255, 255};
    for (auto [x, y] : {std::pair{0, 0}, {239, 0}, {0, 217}, {239, 217}, {120, 2}, {120, 216}})
        EXPECT_EQ(picture.pixel(x, y), white) << "outside the outline at " << x << "," << y;

    // Each button lies under its mark: no pixel of the mark's disc is background, and its
    // outer ring (outside the label in the middle) is button, dark, but where the button's
    // highlight falls. Over the light body the ring would have no dark pixel at all.
    const POINT marks[10] = {{113, 147}, {111, 123}, {163, 12}, {71, 12},  {173, 52},
                             {145, 64},  {122, 84},  {182, 81}, {157, 92}, {138, 110}};
    // Each mark is the top left corner of an 11 by 11 square, so its centre lies 5 pixels right
    // and 5 down.
    for (int b = 0; b < 10; ++b) {
        int ring = 0, dark = 0;
        for (int dy = 0; dy < 11; ++dy)
            for (int dx = 0; dx < 11; ++dx) {
                double r = std::hypot(dx - 5.0, dy - 5.0);
                auto c = picture.pixel(marks[b].x + dx, marks[b].y + dy);
                if (r <= 5.5) {
                    EXPECT_NE(c, white) << "button " << b + 1;
                }
                if (r < 4.0 || r > 5.0) continue;
                ++ring;
                // Dark means that the three channels average below 110.
                if (c[0] + c[1] + c[2] < 3 * 110) ++dark;
            }
        // Asks for about two thirds of the ring, with a little slack, in whole numbers. The ring
        // from 4 to 5 has 36 pixels, so dark * 3 must reach 68, which takes 23 dark ones.
        EXPECT_GE(dark * 3, ring * 2 - 4) << "button " << b + 1 << ": " << dark << " of " << ring;
    }
}

TEST(ProgramResources, ButtonMarkRowByRow) {
    Dib ball(data_of(RT_BITMAP, IDB_BALL));
    ASSERT_EQ(ball.width, 11);
    ASSERT_EQ(ball.height, 11);
    ASSERT_EQ(ball.bits, 4);
    ASSERT_LE(ball.palette_entries(), 16u);
    ASSERT_GE(ball.raw.size(), ball.pixels_at() + ball.stride() * 11);
    // First and last green column of each row, both included: row 0 is green at 4, 5 and 6 and
    // white elsewhere.
    const int green[11][2] = {{4, 6},  {2, 8}, {1, 9}, {1, 9}, {0, 10}, {0, 10},
                              {0, 10}, {1, 9}, {1, 9}, {2, 8}, {4, 6}};
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            bool inside = x >= green[y][0] && x <= green[y][1];
            std::array<int, 3> want =
                inside ? std::array<int, 3>{0, 255, 0} : std::array<int, 3>{255, 255, 255};
            EXPECT_EQ(ball.pixel(x, y), want) << x << "," << y;
        }
}

TEST(ProgramResources, IconInTwoSizes) {
    IconGroup group;
    ASSERT_TRUE(parse_icon_group(data_of(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_CORVANE)), group));
    ASSERT_EQ(group.images.size(), 2u);
    std::vector<int> sizes;
    for (const IconGroupEntry& e : group.images) {
        sizes.push_back(e.width);
        EXPECT_EQ(e.width, e.height);
        EXPECT_EQ(e.colour_count, 16);
        EXPECT_EQ(e.bit_count, 4);
        // The group is only a directory; each picture is a resource of its own, found by the id in
        // its entry, and its size must agree with what the entry says.
        std::span<const BYTE> image = data_of(RT_ICON, MAKEINTRESOURCEW(e.id));
        ASSERT_EQ(image.size(), e.bytes);
        Dib dib(image);
        EXPECT_EQ(dib.width, e.width);
        EXPECT_EQ(dib.height, 2 * e.width); // colour rows and the AND mask
        EXPECT_EQ(dib.bits, 4);
        // The mask has one bit to a pixel, its rows padded to four bytes, so both sizes use 4
        // bytes a row. With a full palette the 32-pixel image is 104 + 16 * 32 + 4 * 32 = 744
        // bytes.
        size_t mask_stride = ((size_t(e.width) + 31) / 32) * 4;
        EXPECT_EQ(image.size(),
                  dib.pixels_at() + dib.stride() * size_t(e.width) + mask_stride * size_t(e.width));
        // The corners are transparent: their AND-mask bits are set.
        const BYTE* mask = image.data() + dib.pixels_at() + dib.stride() * size_t(e.width);
        // The high bit of a mask byte is its leftmost pixel and rows run from the bottom up, so
        // this bit is the bottom left corner.
        EXPECT_TRUE(mask[0] & 0x80) << e.width;
    }
    // The order counts too: the 32-pixel image comes first in the group.
    EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
}

TEST(ProgramResources, LookupFailures) {
    // Cleared first, so that an error code left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, u"NOSUCH", RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The name does exist, but as a bitmap. With no cursors at all the error names the type,
    // whereas above the type was there and the name was not.
    EXPECT_EQ(FindResourceW(nullptr, u"CORVANE", RT_CURSOR), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(FindResourceW(nullptr, u"CORVANE", RT_DIALOG), nullptr);
    EXPECT_NE(FindResourceW(nullptr, u"corvane", RT_BITMAP), nullptr);
    // FindResourceExW takes the type before the name, unlike FindResourceW. Asked for one language
    // it must match exactly: the bitmap is found under 0x409 and not under 0x407.
    EXPECT_NE(FindResourceExW(nullptr, RT_BITMAP, u"BALL", 0x409), nullptr);
    EXPECT_EQ(FindResourceExW(nullptr, RT_BITMAP, u"BALL", 0x407), nullptr);
}

// Gives parsers with different result types one common signature, so that they fit in one table.
// Out is deduced from the parser's second parameter, and each call starts with a fresh Out, so
// nothing is carried from one cut to the next.
template <class Out> auto accepts(bool (*parser)(std::span<const BYTE>, Out&)) {
    return [parser](std::span<const BYTE> bytes) {
        Out out;
        return parser(bytes, out);
    };
}

// The parsers on the real templates: every truncation of each is refused.
TEST(ProgramResources, ParsersRefuseTruncatedRealTemplates) {
    struct Case {
        const char* what;
        std::span<const BYTE> bytes;
        std::function<bool(std::span<const BYTE>)> parse;
    };
    const Case cases[] = {
        {"CONFIG", data_of(RT_DIALOG, u"CONFIG"), accepts(parse_dialog_template)},
        {"ABOUT", data_of(RT_DIALOG, u"ABOUT"), accepts(parse_dialog_template)},
        {"menu 102", data_of(RT_MENU, MAKEINTRESOURCEW(102)), accepts(parse_menu_template)},
        {"menu bar 102", data_of(RT_RCDATA, MAKEINTRESOURCEW(102)),
         accepts(parse_menubar_template)},
        {"icon group 101", data_of(RT_GROUP_ICON, MAKEINTRESOURCEW(101)),
         accepts(parse_icon_group)}};
    for (const Case& c : cases) {
        // A missing resource would have no cuts to try and the loop below would pass unnoticed.
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        // The whole template must be accepted first; a parser that refused everything would
        // otherwise pass all the cuts.
        EXPECT_TRUE(c.parse(c.bytes)) << c.what;
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            // Each cut gets a buffer of its own with exactly n bytes. A shorter span over the
            // resource would still have the rest of the template behind it, and reading too far
            // would find valid data.
            std::vector<BYTE> copy(c.bytes.begin(), c.bytes.begin() + std::ptrdiff_t(n));
            EXPECT_FALSE(c.parse(copy)) << c.what << " cut to " << n << " bytes";
        }
    }
}

} // namespace
