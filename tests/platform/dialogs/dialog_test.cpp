// Dialogs from templates: layout in dialog units, WM_INITDIALOG and the focus, tab order, the
// dialog keys, the default procedure, and the item helpers.
#include "dialog_fixture.h"

#include "gdi/surface.h"
#include "user/dialog.h"

using namespace dialog_test;

namespace {

constexpr WORD kEdit1 = 10, kEdit2 = 11, kEdit3 = 12, kCheck = 20, kLabel = 30;

// The tab stops are kEdit1, kCheck and kEdit3, in that order. The other four items are there to be
// skipped: a label, a disabled edit, one without WS_TABSTOP and a hidden one. The tab order tests
// depend on this sequence.
DialogSpec tab_dialog() {
    DialogSpec d;
    d.cx = 140;
    d.cy = 120;
    ItemSpec label = Static(u"Label", 4, 4, 40, 8);
    label.id = kLabel;
    ItemSpec disabled = Edit(kEdit2, 50, 20, 22, 14);
    disabled.style |= WS_DISABLED;
    ItemSpec no_stop = Edit(90, 50, 40, 22, 14, WS_BORDER);
    ItemSpec hidden = Edit(91, 50, 60, 22, 14);
    hidden.style &= ~WS_VISIBLE;
    d.items = {label,
               Edit(kEdit1, 50, 2, 22, 14),
               disabled,
               no_stop,
               hidden,
               CheckBox(u"Check", kCheck, 4, 80, 60, 11),
               Edit(kEdit3, 90, 2, 22, 14)};
    return d;
}

// There is no SetUp, because some tests must put a hook or an init_result into rec_ before open():
// WM_INITDIALOG is sent while the dialog is being created.
class DialogTest : public DialogFixture {};

TEST_F(DialogTest, ControlsArePlacedInDialogUnitsOfTheDialogFont) {
    SIZE bu = platform::dialog_base_units(u"System", 8);
    ASSERT_GT(bu.cx, 0);
    EXPECT_EQ(base_units().cx, bu.cx);
    EXPECT_EQ(base_units().cy, bu.cy);
    DialogSpec d;
    d.cx = 141;
    d.cy = 174;
    d.items = {Edit(kEdit1, 42, 13, 22, 14)};
    open(d);
    RECT client;
    GetClientRect(dlg_, &client);
    // Horizontal units are quarters of the base width, vertical ones eighths of the base height,
    // rounded down. If the base were 6 by 13, a width of 141 would give 846 / 4 = 211 pixels and a
    // y of 13 would give 169 / 8 = 21.
    EXPECT_EQ(client.right, 141 * bu.cx / 4);
    EXPECT_EQ(client.bottom, 174 * bu.cy / 8);
    RECT r;
    GetWindowRect(item(kEdit1), &r);
    // GetWindowRect answers in screen coordinates, while the template places controls relative to
    // the dialog's client area. The rectangle is mapped as two points.
    MapWindowPoints(nullptr, dlg_, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 42 * bu.cx / 4);
    EXPECT_EQ(r.top, 13 * bu.cy / 8);
    EXPECT_EQ(r.right - r.left, 22 * bu.cx / 4);
    EXPECT_EQ(r.bottom - r.top, 14 * bu.cy / 8);
    // The same edit written as edges: 42 + 22 = 64 and 13 + 14 = 27. MapDialogRect converts each
    // edge by itself, so an edge can differ by a pixel from position plus size, which are rounded
    // separately.
    RECT units{42, 13, 64, 27};
    EXPECT_TRUE(MapDialogRect(dlg_, &units));
    EXPECT_EQ(units.left, r.left);
    EXPECT_EQ(units.bottom, 27 * bu.cy / 8);
    // Every control draws with the dialog's font.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(item(kEdit1), WM_GETFONT, 0, 0)),
              platform::dialog_font(u"System", 8));
}

TEST_F(DialogTest, ADialogIsPlacedBelowTheBarAndKeptOnTheScreen) {
    DialogSpec d;
    d.x = 4;
    d.y = 6;
    open(d);
    SIZE bu = base_units();
    RECT r;
    GetWindowRect(dlg_, &r);
    EXPECT_EQ(r.left, 4 * bu.cx / 4);
    // The template's y is counted from below the bar, hence the 26 pixels added to the converted
    // value; x has no such offset.
    EXPECT_EQ(r.top, 26 + 6 * bu.cy / 8);
    DestroyWindow(dlg_);
    // This position would carry the dialog over the right and bottom of the screen. It is moved
    // back until its edges meet 240 and 320, and its size plays no part in the check.
    d.x = 200;
    d.y = 300;
    open(d);
    GetWindowRect(dlg_, &r);
    EXPECT_EQ(r.right, 240);
    EXPECT_EQ(r.bottom, 320);
}

TEST_F(DialogTest, InitDialogNamesTheFirstTabStopAndGetsTheParameter) {
    open(tab_dialog());
    // The label comes first in the template but is no tab stop, so WM_INITDIALOG names the edit
    // after it. The recorder answers TRUE by default, which lets the dialog give that control the
    // focus.
    EXPECT_EQ(rec_.init_focus, item(kEdit1));
    EXPECT_EQ(rec_.init_param, reinterpret_cast<LPARAM>(&rec_));
    EXPECT_EQ(GetFocus(), item(kEdit1));
    EXPECT_EQ(GetActiveWindow(), dlg_);
}

TEST_F(DialogTest, InitDialogReturningFalseKeepsTheFocusOffTheControls) {
    // Set before open(), since the answer to WM_INITDIALOG is taken during creation. FALSE means
    // the procedure looks after the focus itself.
    rec_.init_result = FALSE;
    open(tab_dialog());
    HWND focus = GetFocus();
    EXPECT_TRUE(focus == dlg_ || focus == nullptr);
}

TEST_F(DialogTest, TheFirstEditTakesTheFocusWithItsTextSelected) {
    rec_.hook = [](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        // The text is set before the focus is given, so selecting all covers both characters. The
        // hook returns FALSE, which lets RecordingProc go on to answer with init_result, TRUE
        // here.
        if (msg == WM_INITDIALOG) SetDlgItemTextW(dlg, kEdit1, u"26");
        return FALSE;
    };
    open(tab_dialog());
    EXPECT_EQ(selection(kEdit1), std::make_pair(DWORD{0}, DWORD{2}));
}

TEST_F(DialogTest, TabAndShiftTabVisitTheTabStopsInOrder) {
    open(tab_dialog());
    struct Step {
        // Starting from kEdit1, the steps run past both ends: forward from kEdit3 to kEdit1, and
        // back from kEdit1 to kEdit3.
        bool back;
        WORD focus;
    } steps[] = {{false, kCheck}, {false, kEdit3}, {false, kEdit1}, {true, kEdit3},
                 {true, kCheck},  {true, kEdit1},  {true, kEdit3}};
    for (const Step& s : steps) {
        if (s.back)
            chord(VK_SHIFT, VK_TAB);
        else
            key(VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus);
    }
    // Without a starting control the search gives the first tab stop, or the last one when going
    // back. Starting from a control that is no tab stop, it continues from that control's place.
    EXPECT_EQ(GetNextDlgTabItem(dlg_, nullptr, FALSE), item(kEdit1));
    EXPECT_EQ(GetNextDlgTabItem(dlg_, nullptr, TRUE), item(kEdit3));
    EXPECT_EQ(GetNextDlgTabItem(dlg_, item(kLabel), FALSE), item(kEdit1));
}

TEST_F(DialogTest, ATabStopThatIsTheOnlyOneKeepsTheFocus) {
    DialogSpec d;
    d.items = {Static(u"x", 0, 0, 10, 8), Edit(kEdit1, 10, 10, 22, 14)};
    open(d);
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), item(kEdit1));
    DialogSpec none;
    none.items = {Static(u"x", 0, 0, 10, 8)};
    // open() overwrites dlg_, so the first dialog is destroyed before the second is created.
    DestroyWindow(dlg_);
    open(none);
    EXPECT_EQ(GetNextDlgTabItem(dlg_, nullptr, FALSE), nullptr);
}

TEST_F(DialogTest, EnterAndEscapeBecomeOkAndCancel) {
    open(tab_dialog());
    // Notifications from opening the dialog are dropped, because the exact number and order of
    // commands is checked below.
    rec_.commands.clear();
    key(VK_RETURN);
    key(VK_ESCAPE);
    ASSERT_EQ(rec_.commands.size(), 2u);
    // The template has no control with the id IDOK or IDCANCEL; the commands are sent all the
    // same.
    EXPECT_EQ(rec_.commands[0], std::make_pair(WORD{IDOK}, WORD{BN_CLICKED}));
    EXPECT_EQ(rec_.commands[1], std::make_pair(WORD{IDCANCEL}, WORD{BN_CLICKED}));
    // Neither reached the edit as a character.
    EXPECT_EQ(text(kEdit1), u"");
}

TEST_F(DialogTest, CloseIsOnlyACancelTheProcedureMayIgnore) {
    open(tab_dialog());
    // WM_CLOSE reaches the procedure as the command IDCANCEL. Nothing handles it yet, so the
    // dialog stays open and visible.
    SendMessageW(dlg_, WM_CLOSE, 0, 0);
    pump(dlg_);
    EXPECT_TRUE(IsWindow(dlg_));
    EXPECT_TRUE(IsWindowVisible(dlg_));
    EXPECT_EQ(rec_.count(IDCANCEL, BN_CLICKED), 1);
    // A procedure that ends the dialog on Cancel closes it.
    rec_.hook = [](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
        // EndDialog returns TRUE on success, which also marks the command as handled.
        if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) return EndDialog(dlg, IDCANCEL);
        return FALSE;
    };
    SendMessageW(dlg_, WM_CLOSE, 0, 0);
    pump(dlg_);
    EXPECT_FALSE(IsWindowVisible(dlg_));
}

TEST_F(DialogTest, AHandledMessageAnswersWithMsgResult) {
    rec_.hook = [](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
        if (msg != WM_APP) return FALSE;
        if (wp == 0) return FALSE; // left to the default: 0
        // A dialog procedure returns only whether it handled the message; the answer for the
        // sender goes into DWLP_MSGRESULT.
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1234);
        return TRUE;
    };
    open(tab_dialog());
    EXPECT_EQ(SendMessageW(dlg_, WM_APP, 1, 0), 1234);
    EXPECT_EQ(SendMessageW(dlg_, WM_APP, 0, 0), 0);
    // The 1234 of the first message must not linger after the second, which was left to the
    // default.
    EXPECT_EQ(GetWindowLongW(dlg_, DWL_MSGRESULT), 0);
}

TEST_F(DialogTest, ItemHelpersFindControlsById) {
    open(tab_dialog());
    EXPECT_EQ(GetDlgCtrlID(item(kEdit3)), kEdit3);
    EXPECT_EQ(GetDlgCtrlID(dlg_), 0);
    EXPECT_EQ(GetDlgItem(dlg_, 999), nullptr);
    EXPECT_TRUE(SetDlgItemTextW(dlg_, kEdit1, u"ab"));
    EXPECT_FALSE(SetDlgItemTextW(dlg_, 999, u"ab"));
    // Starts with a character in it, so the check below proves that the failed call stored an
    // empty string.
    WCHAR buf[8] = {u'x', 0};
    EXPECT_EQ(GetDlgItemTextW(dlg_, 999, buf, 8), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_FALSE(CheckDlgButton(dlg_, 999, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dlg_, 999), 0u);
    EXPECT_EQ(SendDlgItemMessageW(dlg_, 999, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageW(dlg_, kEdit1, WM_GETTEXTLENGTH, 0, 0), 2);
}

TEST_F(DialogTest, DialogItemIntegers) {
    open(tab_dialog());
    // The large values sit at the limits: 4294967295 is the highest unsigned 32-bit number, and
    // 2147483648 is one above the highest signed one. Spaces around the number are accepted, but a
    // trailing letter fails the whole text.
    struct Case {
        const char16_t* text;
        BOOL is_signed;
        BOOL ok;
        UINT value;
    } cases[] = {
        {u"42", FALSE, TRUE, 42},
        {u" 7 ", FALSE, TRUE, 7},
        {u"-5", TRUE, TRUE, UINT(-5)},
        {u"-5", FALSE, FALSE, 0},
        {u"12a", FALSE, FALSE, 0},
        {u"", FALSE, FALSE, 0},
        {u"4294967295", FALSE, TRUE, 4294967295u},
        {u"4294967296", FALSE, FALSE, 0},
        {u"2147483648", TRUE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SetDlgItemTextW(dlg_, kEdit1, c.text);
        // 2 is neither TRUE nor FALSE, so a call that left the flag unwritten would fail the
        // comparison.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(dlg_, kEdit1, &ok, c.is_signed), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // The last argument makes the value signed; read as unsigned, the same bits would be
    // 4294967284.
    SetDlgItemInt(dlg_, kEdit1, UINT(-12), TRUE);
    EXPECT_EQ(text(kEdit1), u"-12");
}

TEST_F(DialogTest, EndDialogNeedsADialog) {
    open(tab_dialog());
    EXPECT_FALSE(EndDialog(item(kEdit1), 1));
    EXPECT_FALSE(EndDialog(nullptr, 1));
    EXPECT_TRUE(EndDialog(dlg_, 1));
}

TEST_F(DialogTest, AControlClassThePlatformLacksFailsTheDialog) {
    DialogSpec d;
    ItemSpec list{0x83, {}, u"", 40, WS_CHILD | WS_VISIBLE, 0, 0, 40, 40};
    // The edit comes first and is of a known class, so the whole dialog must fail even though one
    // of its controls could be created.
    d.items = {Edit(kEdit1, 0, 0, 22, 14), list};
    std::vector<DWORD> t = TemplateBuilder::build(d);
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()),
                                         nullptr, RecordingProc, reinterpret_cast<LPARAM>(&rec_)),
              nullptr);
    // The modal call reports the failure as -1, the modeless one above as a null window. The
    // template is built here instead of through open(), so dlg_ stays null for TearDown.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                      RecordingProc, reinterpret_cast<LPARAM>(&rec_)),
              -1);
    EXPECT_EQ(rec_.init_focus, nullptr); // WM_INITDIALOG never came
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(DialogTest, ATruncatedTemplateIsRefused) {
    DialogSpec d;
    d.items = {Edit(kEdit1, 0, 0, 22, 14)};
    std::vector<DWORD> t = TemplateBuilder::build(d);
    auto* bytes = reinterpret_cast<const BYTE*>(t.data());
    // The lengths run from nothing at all to all but the last 6 bytes. The vector holds DWORDs,
    // hence the factor 4.
    for (size_t cut : {size_t{0}, size_t{10}, size_t{24}, t.size() * 4 - 6}) {
        // The Win32 calls take a bare pointer and cannot know where the template ends; this one
        // takes a span, so a short length can be detected.
        EXPECT_EQ(platform::run_modal_dialog(nullptr, std::span<const BYTE>(bytes, cut), nullptr,
                                             RecordingProc, reinterpret_cast<LPARAM>(&rec_)),
                  -1)
            << cut;
    }
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, RecordingProc, 0), -1);
    EXPECT_EQ(DialogBoxParamW(nullptr, u"NO SUCH DIALOG", nullptr, RecordingProc, 0), -1);
}

TEST_F(DialogTest, AModalDialogEndedInInitDialogIsNeverShown) {
    DialogSpec d;
    d.items = {Edit(kEdit1, 0, 0, 22, 14)};
    std::vector<DWORD> t = TemplateBuilder::build(d);
    bool shown = false;
    rec_.hook = [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
        // Ending the dialog here also lets the modal call return: the test gives no input, so it
        // would otherwise wait in the dialog's loop. The 42 comes back as the result.
        if (msg == WM_INITDIALOG) EndDialog(dlg, 42);
        // A nonzero wParam of WM_SHOWWINDOW means the window is being shown, zero that it is being
        // hidden.
        if (msg == WM_SHOWWINDOW && wp) shown = true;
        return FALSE;
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                      RecordingProc, reinterpret_cast<LPARAM>(&rec_)),
              42);
    EXPECT_FALSE(shown);
}

} // namespace
