// The built-in controls, driven by taps and keys inside a dialog.
#include "dialog_fixture.h"

#include <sstream>

using namespace dialog_test;

namespace {

// Controls are looked up and their notifications counted by these ids, so each must stay unique
// within the dialog.
constexpr WORD kFirst = 100, kSecond = 101, kCheck = 200, kPlainCheck = 201;

// Both EditTest and CheckBoxTest open this template. The order of the items is the tab order:
// kSecond has to follow kFirst directly, or the test that presses Tab once lands elsewhere.
DialogSpec two_edits_and_a_check_box() {
    DialogSpec d;
    d.cx = 140;
    d.cy = 100;
    d.items = {Static(u"Label", 4, 4, 40, 8), Edit(kFirst, 50, 2, 22, 14),
               Edit(kSecond, 80, 2, 22, 14), CheckBox(u"Option", kCheck, 4, 30, 80, 11)};
    ItemSpec plain = CheckBox(u"Plain", kPlainCheck, 4, 50, 80, 11);
    // The button type is a number in the masked bits, not a set of flags, so the old type is
    // cleared first. BS_AUTOCHECKBOX is 3 and BS_CHECKBOX is 2: OR-ing 2 onto 3 would leave 3, an
    // automatic box.
    plain.style = (plain.style & ~BS_TYPEMASK) | BS_CHECKBOX;
    d.items.push_back(plain);
    return d;
}

class EditTest : public DialogFixture {
  protected:
    void SetUp() override { open(two_edits_and_a_check_box()); }

    // Runs a line of steps on the focused edit: Left Right Home End Back Del, S-<key> for the
    // key with Shift held, 'c to type the character c.
    void run(const std::string& script) {
        std::istringstream in(script);
        std::string step;
        // Steps are split at white space, so a script cannot type a space; type() is there for
        // that.
        while (in >> step) {
            if (step[0] == '\'') {
                type(std::u16string(1, static_cast<char16_t>(step[1])));
                continue;
            }
            bool shift = step.rfind("S-", 0) == 0;
            std::string name = shift ? step.substr(2) : step;
            // Zero stands for a name not in the list. The assertion below then leaves run() only:
            // the calling test is marked as failed but goes on to its own checks.
            BYTE vk = name == "Left"    ? VK_LEFT
                      : name == "Right" ? VK_RIGHT
                      : name == "Home"  ? VK_HOME
                      : name == "End"   ? VK_END
                      : name == "Back"  ? VK_BACK
                      : name == "Del"   ? VK_DELETE
                                        : 0;
            ASSERT_NE(vk, 0) << "unknown step " << step;
            if (shift)
                chord(VK_SHIFT, vk);
            else
                key(vk);
        }
    }
};

// One row of the table: the text to start from, the script for run(), and the text and selection
// expected afterwards. Equal sel_start and sel_end mean a bare caret at that position.
struct EditCase {
    const char16_t* start;
    const char* script;
    const char16_t* text;
    DWORD sel_start, sel_end;
};

// In the first row the caret goes from 4 to 2, and Back removes the b before it, leaving "acd"
// with the caret at 1. With 0 to 2 selected, a plain Left or Right only drops the selection and
// puts the caret at its near end, 0 or 2; it does not move one further to 1 or 3.
const EditCase kEditCases[] = {
    {u"abcd", "End Left Left Back", u"acd", 1, 1},
    {u"abcd", "Home Del", u"bcd", 0, 0},
    {u"abcd", "Home Right 'x", u"axbcd", 2, 2},
    {u"abcd", "End S-Left S-Left 'z", u"abz", 3, 3},
    {u"abcd", "Home S-End Back", u"", 0, 0},
    {u"abcd", "Home S-Right S-Right Del", u"cd", 0, 0},
    {u"ab", "End Back Back Back", u"", 0, 0},
    {u"ab", "End Del Right", u"ab", 2, 2},
    {u"ab", "Home Left Back", u"ab", 0, 0},
    {u"abcd", "Home S-Right S-Right Left", u"abcd", 0, 0},
    {u"abcd", "Home S-Right S-Right Right", u"abcd", 2, 2},
    {u"abcd", "End S-Home", u"abcd", 0, 4},
    {u"", "'a 'b 'c Left 'x", u"abxc", 3, 3},
};

TEST_F(EditTest, KeysEditTheTextAtTheCaret) {
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.script);
        // One dialog serves all rows, so text and focus are set anew for each. The scripts that
        // start from a filled edit begin with Home or End, which makes them independent of where
        // the previous row left the caret.
        SetDlgItemTextW(dlg_, kFirst, c.start);
        SetFocus(item(kFirst));
        pump(dlg_);
        run(c.script);
        EXPECT_EQ(text(kFirst), c.text);
        auto [s, e] = selection(kFirst);
        EXPECT_EQ(s, c.sel_start);
        EXPECT_EQ(e, c.sel_end);
    }
}

TEST_F(EditTest, EveryChangeButNoMoveTellsTheParent) {
    SetDlgItemTextW(dlg_, kFirst, u"");
    SetFocus(item(kFirst));
    // Setting the text is itself reported as EN_CHANGE, as the last step of this test shows, so
    // the count starts after the setup.
    rec_.commands.clear();
    type(u"ab");
    // Each character is reported separately, even though type() injects both before handling any
    // message.
    EXPECT_EQ(rec_.count(kFirst, EN_CHANGE), 2);
    run("Left Home End");
    EXPECT_EQ(rec_.count(kFirst, EN_CHANGE), 2);
    run("Back");
    EXPECT_EQ(rec_.count(kFirst, EN_CHANGE), 3);
    SetDlgItemTextW(dlg_, kFirst, u"zz");
    EXPECT_EQ(rec_.count(kFirst, EN_CHANGE), 4);
}

TEST_F(EditTest, TheLimitStopsTypingButNotSetText) {
    SendDlgItemMessageW(dlg_, kFirst, EM_LIMITTEXT, 2, 0);
    EXPECT_EQ(SendDlgItemMessageW(dlg_, kFirst, EM_GETLIMITTEXT, 0, 0), 2);
    SetDlgItemTextW(dlg_, kFirst, u"");
    SetFocus(item(kFirst));
    rec_.commands.clear();
    // The limit is 2: a and b go in, c is refused and reported once with EN_MAXTEXT.
    type(u"abc");
    EXPECT_EQ(text(kFirst), u"ab");
    EXPECT_EQ(rec_.count(kFirst, EN_MAXTEXT), 1);
    // Typing over a selection counts what the selection frees.
    run("S-Home");
    // Both characters are selected, so x leaves 2 - 2 + 1 = 1 character and y brings the text back
    // to the limit of 2. Counting without the selection would refuse the x.
    type(u"xy");
    EXPECT_EQ(text(kFirst), u"xy");
    SetDlgItemTextW(dlg_, kFirst, u"longer");
    EXPECT_EQ(text(kFirst), u"longer");
}

TEST_F(EditTest, ControlCharactersOtherThanBackspaceAreNotText) {
    SetDlgItemTextW(dlg_, kFirst, u"ab");
    SetFocus(item(kFirst));
    // These arrive as characters, not as key presses. 0x7F is the DEL character and must neither
    // insert nor delete anything; the Delete key comes in separately as VK_DELETE.
    type(std::u16string{u'\x01', u'\x1F', u'\x7F'});
    EXPECT_EQ(text(kFirst), u"ab");
}

TEST_F(EditTest, TabSelectsAllAndTypingReplacesIt) {
    SetDlgItemTextW(dlg_, kFirst, u"26");
    SetDlgItemTextW(dlg_, kSecond, u"28");
    SetFocus(item(kFirst));
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), item(kSecond));
    EXPECT_EQ(selection(kSecond), std::make_pair(DWORD{0}, DWORD{2}));
    // Tab has selected the whole "28", so the one character replaces both digits. With a bare
    // caret, the old digits would stay beside the new one.
    type(u"1");
    EXPECT_EQ(text(kSecond), u"1");
    chord(VK_SHIFT, VK_TAB);
    EXPECT_EQ(GetFocus(), item(kFirst));
    EXPECT_EQ(selection(kFirst), std::make_pair(DWORD{0}, DWORD{2}));
}

TEST_F(EditTest, ATapFocusesWithTheCaretWhereItLands) {
    SetDlgItemTextW(dlg_, kSecond, u"28");
    // The tap lands two pixels inside the right end, beyond the short text, and gives a bare caret
    // after the last character. Entering by Tab would have selected everything instead.
    tap_right_end(kSecond);
    EXPECT_EQ(GetFocus(), item(kSecond));
    EXPECT_EQ(selection(kSecond), std::make_pair(DWORD{2}, DWORD{2}));
    RECT r;
    GetClientRect(item(kSecond), &r);
    // One pixel from the left edge is still before the middle of the first digit, so the caret
    // goes to 0.
    tap(item(kSecond), 1, r.bottom / 2);
    EXPECT_EQ(selection(kSecond), std::make_pair(DWORD{0}, DWORD{0}));
    // Clearing with backspaces from the end and typing anew.
    tap_right_end(kSecond);
    run("Back Back");
    type(u"1b");
    EXPECT_EQ(text(kSecond), u"1b");
}

TEST_F(EditTest, ADragSelects) {
    SetDlgItemTextW(dlg_, kFirst, u"abcd");
    RECT r;
    GetClientRect(item(kFirst), &r);
    // Both points are in client coordinates, at half the height of the edit, and are converted
    // because inject_pointer takes screen coordinates.
    POINT from{1, r.bottom / 2}, to{r.right - 2, r.bottom / 2};
    ClientToScreen(item(kFirst), &from);
    ClientToScreen(item(kFirst), &to);
    platform::inject_pointer(from.x, from.y, true);
    // A second call with the pointer still down is a move, which extends the selection from the
    // place of the press; the call after it releases.
    platform::inject_pointer(to.x, to.y, true);
    platform::inject_pointer(to.x, to.y, false);
    pump(dlg_);
    auto [s, e] = selection(kFirst);
    EXPECT_EQ(s, 0u);
    EXPECT_GE(e, 3u); // the text may not reach the right end of the narrow edit
}

TEST_F(EditTest, GetTextTruncatesToTheBuffer) {
    SetDlgItemTextW(dlg_, kFirst, u"abcdef");
    // The buffer is filled with x so that the terminator found below must have been written by the
    // call. Of its 4 places one goes to the terminator, hence 3 characters returned, while the
    // edit keeps all 6.
    WCHAR buf[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetDlgItemTextW(dlg_, kFirst, buf, 4), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(GetWindowTextLengthW(item(kFirst)), 6);
}

TEST_F(EditTest, WithoutAutoScrollTypingStopsAtTheRightEdge) {
    // SetUp has already opened a dialog, and open() overwrites dlg_. Without this call the first
    // dialog would be left behind, since TearDown destroys only the one dlg_ names.
    DestroyWindow(dlg_);
    DialogSpec d;
    // The two edits differ only in ES_AUTOHSCROLL. A width of 22 dialog units is 5.5 average
    // characters, so twelve wide letters cannot fit in view.
    d.items = {Edit(kFirst, 2, 2, 22, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
               Edit(kSecond, 2, 20, 22, 14, WS_BORDER | WS_TABSTOP)};
    open(d);
    for (int id : {kFirst, kSecond}) {
        SetFocus(item(id));
        type(u"mmmmmmmmmmmm");
    }
    EXPECT_EQ(text(kFirst).size(), 12u);
    // How many letters fit depends on the font, so only the bounds are checked: some were
    // accepted, some refused, and the refusal was reported with EN_MAXTEXT.
    EXPECT_LT(text(kSecond).size(), 12u);
    EXPECT_GT(text(kSecond).size(), 0u);
    EXPECT_GE(rec_.count(kSecond, EN_MAXTEXT), 1);
}

TEST_F(EditTest, TheCaretShowsOnlyWithTheFocus) {
    // With no text in the edit, the caret is what adds dark pixels when the focus arrives. The
    // same control is measured both times, after pump() has let it repaint.
    SetDlgItemTextW(dlg_, kSecond, u"");
    SetFocus(item(kFirst));
    pump(dlg_);
    int without = dark_pixels(window_pixels(item(kSecond)));
    SetFocus(item(kSecond));
    pump(dlg_);
    int with = dark_pixels(window_pixels(item(kSecond)));
    EXPECT_GT(with, without);
}

class CheckBoxTest : public DialogFixture {
  protected:
    void SetUp() override { open(two_edits_and_a_check_box()); }
    UINT checked(int id) { return IsDlgButtonChecked(dlg_, id); }
};

TEST_F(CheckBoxTest, ATapTogglesAndTellsTheParent) {
    EXPECT_EQ(checked(kCheck), static_cast<UINT>(BST_UNCHECKED));
    tap_center(kCheck);
    EXPECT_EQ(checked(kCheck), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(rec_.count(kCheck, BN_CLICKED), 1);
    EXPECT_EQ(GetFocus(), item(kCheck));
    tap_center(kCheck);
    EXPECT_EQ(checked(kCheck), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(rec_.count(kCheck, BN_CLICKED), 2);
}

TEST_F(CheckBoxTest, APressReleasedOutsideIsNoClick) {
    RECT r;
    GetWindowRect(item(kCheck), &r);
    // Coordinates come from GetWindowRect and are already on the screen. The pointer goes down on
    // the box, moves below it while held, and is released there; the release position is what
    // prevents the click.
    platform::inject_pointer(r.left + 3, (r.top + r.bottom) / 2, true);
    platform::inject_pointer(r.left + 3, r.bottom + 20, true);
    platform::inject_pointer(r.left + 3, r.bottom + 20, false);
    pump(dlg_);
    EXPECT_EQ(checked(kCheck), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(rec_.count(kCheck, BN_CLICKED), 0);
}

TEST_F(CheckBoxTest, SpaceTogglesTheFocusedBox) {
    SetFocus(item(kCheck));
    // key() sends the press and the release together, so this does not pin down which of the two
    // toggles the box.
    key(VK_SPACE);
    EXPECT_EQ(checked(kCheck), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(rec_.count(kCheck, BN_CLICKED), 1);
    // A typed space character is not a press of the Space key.
    type(u" ");
    EXPECT_EQ(checked(kCheck), static_cast<UINT>(BST_CHECKED));
}

TEST_F(CheckBoxTest, SettingTheCheckSendsNoClick) {
    // A change made by the program, through CheckDlgButton or BM_SETCHECK, is silent. Only the
    // user's action sends BN_CLICKED, so a parent can set a check in its click handler without
    // being called again.
    EXPECT_TRUE(CheckDlgButton(dlg_, kCheck, BST_CHECKED));
    EXPECT_EQ(checked(kCheck), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(SendDlgItemMessageW(dlg_, kCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(rec_.count(kCheck, BN_CLICKED), 0);
    SendDlgItemMessageW(dlg_, kCheck, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(checked(kCheck), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(CheckBoxTest, APlainCheckBoxLeavesTheCheckToItsParent) {
    // No hook answers the notification here, so nobody sets the check and it stays off although
    // the click was reported.
    tap_center(kPlainCheck);
    EXPECT_EQ(rec_.count(kPlainCheck, BN_CLICKED), 1);
    EXPECT_EQ(checked(kPlainCheck), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(CheckBoxTest, TheTickIsDrawn) {
    std::vector<std::uint32_t> off = window_pixels(item(kCheck));
    // The focus stays where it was between the two pictures, so the added dark pixels come from
    // the tick. The pump() below is needed for the box to repaint first.
    CheckDlgButton(dlg_, kCheck, BST_CHECKED);
    pump(dlg_);
    std::vector<std::uint32_t> on = window_pixels(item(kCheck));
    EXPECT_GT(dark_pixels(on), dark_pixels(off));
}

// There is no SetUp: each test builds its own labels and calls open() itself.
class StaticTest : public DialogFixture {};

// Each text is drawn beside what it should look like (drawn as it stands): the same pixels,
// or not.
TEST_F(StaticTest, AnAmpersandMarksAMnemonicUnlessNoPrefix) {
    // Equality also proves that no underline is drawn under the mnemonic. In the last row a lone
    // ampersand at the end vanishes but the space before it remains part of the text.
    struct Case {
        const char16_t* text;
        DWORD style;
        const char16_t* looks_like;
        bool same;
    } cases[] = {
        {u"&Up", SS_LEFT, u"Up", true},
        {u"Sa&ve", SS_LEFT, u"Save", true},
        {u"A && B", SS_LEFT, u"A & B", true},
        {u"&Up", SS_LEFT | SS_NOPREFIX, u"Up", false},
        {u"A && B", SS_LEFT | SS_NOPREFIX, u"A & B", false},
        {u"1.0 &", SS_CENTER, u"1.0 ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        DialogSpec d;
        // The second label always has SS_NOPREFIX, so its text is drawn literally; otherwise the &
        // of "A & B" would be swallowed there too. Both labels have the same size and x, which
        // makes their pixels comparable one by one.
        d.items = {Static(c.text, 2, 2, 60, 8, c.style),
                   Static(c.looks_like, 2, 20, 60, 8, c.style | SS_NOPREFIX)};
        open(d);
        // The labels are found by window order rather than by id: the first child is the first
        // item of the template, the next sibling the second.
        std::vector<std::uint32_t> a = window_pixels(GetWindow(dlg_, GW_CHILD));
        std::vector<std::uint32_t> b =
            window_pixels(GetWindow(GetWindow(dlg_, GW_CHILD), GW_HWNDNEXT));
        // Two blank labels would also be equal, so the first must have drawn something.
        EXPECT_GT(dark_pixels(a), 0);
        EXPECT_EQ(a == b, c.same);
        // Each round opens a new dialog and overwrites dlg_, so the old one is destroyed here;
        // TearDown would reach only the last.
        DestroyWindow(dlg_);
        pump(nullptr);
    }
}

TEST_F(StaticTest, CentredTextSitsInTheMiddle) {
    DialogSpec d;
    d.items = {Static(u"Mid", 0, 2, 100, 8, SS_CENTER), Static(u"Mid", 0, 20, 100, 8, SS_LEFT)};
    open(d);
    HWND centred = GetWindow(dlg_, GW_CHILD), left = GetWindow(centred, GW_HWNDNEXT);
    RECT r;
    GetClientRect(centred, &r);
    // Returns the first and last column holding a dark pixel. The pixels come row by row, so the
    // index modulo the width is the column. A blank label gives (width, -1).
    auto extent = [&](HWND hwnd) {
        std::vector<std::uint32_t> px = window_pixels(hwnd);
        int lo = r.right, hi = -1;
        for (int i = 0; i < static_cast<int>(px.size()); ++i) {
            int sum =
                static_cast<int>((px[i] >> 16) & 0xFF) + ((px[i] >> 8) & 0xFF) + (px[i] & 0xFF);
            if (sum < 3 * 128) {
                lo = std::min(lo, i % r.right);
                hi = std::max(hi, i % r.right);
            }
        }
        return std::make_pair(lo, hi);
    };
    auto [cl, ch] = extent(centred);
    auto [ll, lh] = extent(left);
    EXPECT_LE(ll, 2);
    // Compares the left margin with the right one. In a label 100 wide with ink in columns 40 to
    // 58, they are 40 and 99 - 58 = 41, within the tolerance of 2.
    EXPECT_NEAR(cl, r.right - 1 - ch, 2);
    EXPECT_EQ(ch - cl, lh - ll);
}

TEST_F(StaticTest, NewTextIsShownAndKept) {
    DialogSpec d;
    d.items = {Static(u"", 0, 2, 100, 8, SS_CENTER)};
    // The label gets an id of its own so that item() and text() can find it.
    d.items[0].id = 300;
    open(d);
    EXPECT_EQ(dark_pixels(window_pixels(item(300))), 0);
    SetDlgItemTextW(dlg_, 300, u"(12,34)");
    pump(dlg_);
    EXPECT_GT(dark_pixels(window_pixels(item(300))), 0);
    EXPECT_EQ(text(300), u"(12,34)");
}

} // namespace
