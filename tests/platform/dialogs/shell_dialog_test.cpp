// SHInitDialog: full-screen sizing and the navigation bar's "ok" button.
#include "dialog_fixture.h"

#include <aygshell.h>

using namespace dialog_test;

namespace {

// Checks how SHInitDialog sizes a dialog and gives the navigation bar an ok button. Each test that
// needs a dialog calls open_with, which stores a hook in rec_ and then opens a one-edit dialog, so
// the shell call runs during WM_INITDIALOG. The tests then read the window rectangle, the IDOK
// commands recorded after a tap, or the screen pixels of the bar.
class ShellDialogTest : public DialogFixture {
  protected:
    // Opens a small dialog whose WM_INITDIALOG calls SHInitDialog with mask and flags.
    void open_with(DWORD mask, DWORD flags, DWORD ex_style = 0) {
        // The hook must be in place before open(), because WM_INITDIALOG arrives while the dialog
        // is being created. Mask and flags are captured by value.
        rec_.hook = [mask, flags](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
            if (msg == WM_INITDIALOG) {
                SHINITDLGINFO info{mask, dlg, flags};
                EXPECT_TRUE(SHInitDialog(&info));
            }
            return FALSE;
        };
        DialogSpec d;
        d.x = 10;
        d.y = 10;
        d.cx = 60;
        d.cy = 40;
        d.ex_style = ex_style;
        d.items = {Edit(10, 2, 2, 22, 14)};
        open(d);
    }
    RECT rect() {
        RECT r;
        GetWindowRect(dlg_, &r);
        return r;
    }
};

TEST_F(ShellDialogTest, SizingFlagsFillTheScreenBelowTheBar) {
    struct Case {
        DWORD mask, flags;
        bool full;
    } cases[] = {
        {SHIDIM_FLAGS, SHIDIF_SIZEDLGFULLSCREEN, true},
        {SHIDIM_FLAGS, SHIDIF_SIZEDLG, true},
        {SHIDIM_FLAGS, SHIDIF_FULLSCREENNOMENUBAR, true},
        {SHIDIM_FLAGS, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN, true},
        {SHIDIM_FLAGS, SHIDIF_SIPDOWN, false},
        {SHIDIM_FLAGS, 0, false},
        {0, SHIDIF_SIZEDLGFULLSCREEN, false}, // flags not valid without the mask
    };
    // The first and last rows trace the same flags number; only the mask tells them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        open_with(c.mask, c.flags);
        RECT r = rect();
        if (c.full) {
            EXPECT_EQ(r.left, 0);
            // The bar takes rows 0 to 25 of the 240 x 320 screen, so a full dialog starts at row
            // 26.
            EXPECT_EQ(r.top, 26);
            EXPECT_EQ(r.right, 240);
            EXPECT_EQ(r.bottom, 320);
        } else {
            EXPECT_LT(r.right - r.left, 240);
        }
        // Each case needs a fresh dialog, since sizing happens only in WM_INITDIALOG.
        DestroyWindow(dlg_);
        pump(nullptr);
    }
}

TEST_F(ShellDialogTest, TheDoneButtonSendsOk) {
    open_with(SHIDIM_FLAGS, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN);
    // Drops whatever was recorded while opening, so the count covers the tap alone.
    rec_.commands.clear();
    tap_nav_ok();
    EXPECT_EQ(rec_.count(IDOK, BN_CLICKED), 1);
}

TEST_F(ShellDialogTest, WithoutTheDoneButtonTheBarHasNoOk) {
    open_with(SHIDIM_FLAGS, SHIDIF_SIZEDLGFULLSCREEN);
    rec_.commands.clear();
    tap_nav_ok();
    EXPECT_EQ(rec_.count(IDOK, BN_CLICKED), 0);
}

TEST_F(ShellDialogTest, TheTemplatesCaptionOkStyleAsksForTheButtonToo) {
    // SHIDIF_DONEBUTTON is left out, so the extended style alone must bring the button.
    open_with(SHIDIM_FLAGS, SHIDIF_SIZEDLGFULLSCREEN, WS_EX_CAPTIONOKBTN);
    rec_.commands.clear();
    tap_nav_ok();
    EXPECT_EQ(rec_.count(IDOK, BN_CLICKED), 1);
}

TEST_F(ShellDialogTest, TheBarShowsTheDialogsCaption) {
    open_with(SHIDIM_FLAGS, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN);
    // The bar's pixels change with the caption text.
    auto bar = [] {
        std::vector<std::uint32_t> px;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 200; ++x)
                px.push_back(screen_pixel(x, y));
        return px;
    };
    std::vector<std::uint32_t> before = bar();
    SetWindowTextW(dlg_, u"Another caption");
    pump(dlg_);
    EXPECT_NE(bar(), before);
}

TEST_F(ShellDialogTest, ABadRecordIsRefused) {
    EXPECT_FALSE(SHInitDialog(nullptr));
    SHINITDLGINFO info{SHIDIM_FLAGS, nullptr, SHIDIF_SIZEDLGFULLSCREEN};
    EXPECT_FALSE(SHInitDialog(&info));
    // A non-null value that names no window, unlike the null handle above.
    info.hDlg = reinterpret_cast<HWND>(0x7FFF0000);
    EXPECT_FALSE(SHInitDialog(&info));
}

} // namespace
