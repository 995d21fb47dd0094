// The shell's menu bar, driven as a user would: taps on what the screen shows. The bar's
// definitions come from this test's own resources (shell_test.rc).
#include <aygshell.h>

#include "gdi/surface.h"
#include "resources/resource_table.h"
#include "support/automation.h"

#include "support/scratch_dir.h"
#include "screen_ink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

using testing_support::ScopedRuntimeDir;

namespace t = platform::testing;

namespace {

// The longest a test waits for the windows to settle or for the thread to end, in milliseconds.
constexpr int kWait_ms = 5000;
// The bottom 26 rows of the screen. Right and bottom are exclusive, so the last row is 319, and a
// pop-up that rests on the bar has its own bottom at 294.
constexpr RECT kBarRect{0, 294, 240, 320};

using screen_ink::Span;

std::vector<Span> ink_spans(const t::Screenshot& s, RECT area, COLORREF background, bool across,
                            int gap) {
    return screen_ink::spans(s, area, background, across, gap);
}
// Takes no screenshot from the caller, so call it once the bar has been drawn. create() waits for
// that.
std::vector<Span> bar_labels(COLORREF background) {
    return screen_ink::bar_labels(background);
}
int label_row() {
    return screen_ink::kBarLabelRow;
}

// The width of a text in the font the bar and its pop-ups draw with (the dialog font).
int text_width(const char16_t* text) {
    // A memory DC is enough for measuring. The length leaves out the terminator, and an ampersand
    // counts as a character here, so callers pass the text as it is shown.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, platform::dialog_font(u"System", 8));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)),
                          &size);
    // The old font goes back first, so that the DC is not deleted with the dialog font still
    // selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

// The owner of the bar: records the commands and taps it gets.
struct OwnerLog {
    std::mutex mutex;
    std::vector<WORD> commands;
    int taps = 0;
};
OwnerLog owner_log;

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) {
        std::lock_guard lock(owner_log.mutex);
        owner_log.commands.push_back(LOWORD(wp));
        return 0;
    }
    // A tap is counted and then still gets the default handling. The lock ends with this block, so
    // a message sent from inside DefWindowProcW can enter this procedure again without a deadlock.
    if (msg == WM_LBUTTONDOWN) {
        std::lock_guard lock(owner_log.mutex);
        ++owner_log.taps;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class MenuBar : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            std::lock_guard lock(owner_log.mutex);
            owner_log.commands.clear();
            owner_log.taps = 0;
        }
        // A window belongs to the thread that creates it, so the owner has to be made on the
        // thread that runs the message loop.
        ui_.call([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = owner_proc;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            wc.lpszClassName = u"shell_test_owner";
            // The result is not checked: the class may still be registered from an earlier test. A
            // real failure shows up as a null owner_ below.
            RegisterClassW(&wc);
            owner_ = CreateWindowExW(0, u"shell_test_owner", u"owner", WS_VISIBLE, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                     platform::program_instance(), nullptr);
        });
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override {
        // The quit test ends the thread, after which there is nothing to run the call. Another
        // test destroys the owner itself, hence the IsWindow check.
        if (!ui_.ended())
            ui_.call([this] {
                if (IsWindow(owner_)) DestroyWindow(owner_);
            });
    }

    // A full-size record with the remaining fields zero. Tests change single fields before passing
    // it to create().
    SHMENUBARINFO record(UINT id, DWORD flags = 0) {
        SHMENUBARINFO mbi{};
        mbi.cbSize = sizeof mbi;
        mbi.hwndParent = owner_;
        mbi.dwFlags = flags;
        mbi.nToolBarId = id;
        mbi.hInstRes = platform::program_instance();
        return mbi;
    }
    // Creates the bar on the user-interface thread; its result.
    BOOL create(SHMENUBARINFO& mbi) {
        BOOL ok = FALSE;
        // ok is a local captured by reference, so this relies on call() returning after the work
        // is done.
        ui_.call([&] { ok = SHCreateMenuBar(&mbi); });
        // Set on failure too, when it holds whatever the call left in the record.
        bar_ = mbi.hwndMB;
        EXPECT_TRUE(t::wait_idle(kWait_ms));
        return ok;
    }
    void create_default() {
        SHMENUBARINFO mbi = record(200);
        ASSERT_TRUE(create(mbi));
        // The label places are read once and kept. Later taps use them even while a pop-up is open
        // or the bar is disabled. Index 0 is "Tools", 1 "Go", 2 "Off" and 3 "More".
        labels_ = bar_labels(GetSysColor(COLOR_MENU));
        ASSERT_EQ(labels_.size(), 4u) << "Tools, Go, Off, More";
    }
    void tap(int x, int y) {
        t::tap(x, y);
        ASSERT_TRUE(t::wait_idle(kWait_ms));
    }
    void tap_label(std::size_t i) { tap(labels_.at(i).centre(), label_row()); }
    // Null when no pop-up is open, which is how the tests check that a menu has closed.
    HWND popup() { return t::find_window(u"menu_popup", nullptr); }
    // The item rows of the open pop-up, top to bottom (a separator is a row of its own).
    std::vector<Span> popup_rows() {
        return screen_ink::popup_rows(popup(), GetSysColor(COLOR_MENU));
    }
    // The index counts separators and grayed items too. In the "Tools" pop-up, row 0 is "First", 1
    // the separator, 2 "Grayed" and 3 "Salt & pepper".
    void tap_row(std::size_t i) {
        RECT r;
        ASSERT_TRUE(GetWindowRect(popup(), &r));
        auto rows = popup_rows();
        ASSERT_LT(i, rows.size());
        tap((r.left + r.right) / 2, rows[i].centre());
    }
    // Returns a copy, so the caller compares it without holding the lock.
    std::vector<WORD> commands() {
        std::lock_guard lock(owner_log.mutex);
        return owner_log.commands;
    }
    int owner_taps() {
        std::lock_guard lock(owner_log.mutex);
        return owner_log.taps;
    }

    ScopedRuntimeDir runtime_dir_; // published windows stay among this test's own
    // Declared after runtime_dir_, so the thread starts when the directory is already in place and
    // is destroyed before the directory goes.
    t::UiThread ui_;
    HWND owner_ = nullptr;
    HWND bar_ = nullptr;
    std::vector<Span> labels_;
};

TEST_F(MenuBar, SitsOnTheBottomRowsOwnedByItsWindow) {
    SHMENUBARINFO mbi = record(200);
    ASSERT_TRUE(create(mbi));
    ASSERT_NE(bar_, nullptr);
    RECT r;
    ASSERT_TRUE(GetWindowRect(bar_, &r));
    EXPECT_TRUE(EqualRect(&r, &kBarRect));
    EXPECT_TRUE(IsWindowVisible(bar_));
    EXPECT_EQ(GetWindow(bar_, GW_OWNER), owner_);
    // A tap on the bar leaves its owner the foreground window.
    auto labels = bar_labels(GetSysColor(COLOR_MENU));
    ASSERT_FALSE(labels.empty());
    // Label 1 is "Go", a plain button, so this tap opens no pop-up that could affect the check.
    tap(labels[1].centre(), label_row());
    EXPECT_EQ(GetForegroundWindow(), owner_);
}

TEST_F(MenuBar, AcceptsTheHandheldRecordSize) {
    struct Case {
        DWORD size;
        bool accepted;
        bool coloured; // with SHCMBF_COLORBK and a red clrBk: whether the bar turns red
    };
    const Case cases[] = {
        {sizeof(SHMENUBARINFO), true, true},
        {SHMENUBARINFO_HANDHELD_SIZE, true, false}, // ends before clrBk: the colour is not read
        {0, false, false},
        {36, false, false},
        {sizeof(SHMENUBARINFO) + 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cbSize " << c.size);
        SHMENUBARINFO mbi = record(200, SHCMBF_COLORBK);
        mbi.cbSize = c.size;
        mbi.clrBk = RGB(255, 0, 0);
        // A marker value that is no real window, so that a write to the field can be told from no
        // write.
        mbi.hwndMB = reinterpret_cast<HWND>(std::uintptr_t{0x5});
        EXPECT_EQ(create(mbi) != FALSE, c.accepted);
        if (!c.accepted) {
            // A record of unknown layout is not written to.
            EXPECT_EQ(mbi.hwndMB, reinterpret_cast<HWND>(std::uintptr_t{0x5}));
            EXPECT_EQ(t::find_window(u"menu_worker", nullptr), nullptr);
            continue;
        }
        // A pixel near the bar's bottom right corner, taken as plain background.
        COLORREF seen = t::read_screen().rgb(238, 318);
        EXPECT_EQ(seen == RGB(255, 0, 0), c.coloured);
        // The refused cases later in the table expect to find no menu_worker window, so a bar made
        // by an accepted case must go first.
        ui_.call([&] { DestroyWindow(mbi.hwndMB); });
    }
}

TEST_F(MenuBar, RefusesBadRecordsAndDefinitions) {
    HWND gone = nullptr;
    ui_.call([&] {
        // Creating and destroying a window gives a handle that was valid once and no longer names
        // a window.
        gone = CreateWindowExW(0, u"shell_test_owner", u"gone", 0, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
        DestroyWindow(gone);
    });
    struct Case {
        const char* what;
        UINT id;
        HWND parent; // null: the test's owner
        DWORD flags;
    };
    const Case cases[] = {
        {"a parent that is no window", 200, gone, 0},
        {"a definition that does not exist", 999, nullptr, 0},
        {"a definition shorter than its count", 201, nullptr, 0},
        {"a definition naming a missing menu", 202, nullptr, 0},
        {"a menu that does not exist (SHCMBF_HMENU)", 999, nullptr, SHCMBF_HMENU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SHMENUBARINFO mbi = record(c.id, c.flags);
        if (c.parent) mbi.hwndParent = c.parent;
        EXPECT_FALSE(create(mbi));
        EXPECT_EQ(mbi.hwndMB, nullptr);
        EXPECT_EQ(t::find_window(u"menu_worker", nullptr), nullptr);
    }
    // Starts as TRUE, so the FALSE expected below has to come from the call.
    BOOL ok = TRUE;
    ui_.call([&] { ok = SHCreateMenuBar(nullptr); });
    EXPECT_FALSE(ok);
}

TEST_F(MenuBar, ShowsTheLabelsFromTheStringTable) {
    create_default();
    // Each label is as wide as its text in the menu font (give or take the glyphs' bearings).
    const char16_t* texts[] = {u"Tools", u"Go", u"Off", u"More"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "label " << i);
        EXPECT_NEAR(labels_[i].size(), text_width(texts[i]), 2);
    }
}

TEST_F(MenuBar, ADropDownOpensItsPopUpAboveTheBarAndAnItemSendsItsCommand) {
    create_default();
    tap_label(0);
    ASSERT_NE(popup(), nullptr);
    RECT r;
    ASSERT_TRUE(GetWindowRect(popup(), &r));
    EXPECT_EQ(r.bottom, kBarRect.top);
    // The pop-up starts no further right than the ink of the label that opened it.
    EXPECT_LE(r.left, labels_[0].first);
    auto rows = popup_rows();
    ASSERT_EQ(rows.size(), 4u) << "First, separator, Grayed, Salt & pepper";
    EXPECT_LE(rows[1].size(), 2) << "the separator is a thin line";

    // "&First" shows as "First", "Salt && pepper" as "Salt & pepper".
    auto first =
        ink_spans(t::read_screen(), {r.left + 2, rows[0].first, r.right - 2, rows[0].last + 1},
                  GetSysColor(COLOR_MENU), true, 8);
    // The search leaves out two columns on each side of the pop-up, and last + 1 turns an
    // inclusive row into an exclusive bottom. The gap of 8 joins neighbouring glyphs and words, so
    // a whole label comes back as one span.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0].size(), text_width(u"First"), 2);
    auto salt =
        ink_spans(t::read_screen(), {r.left + 2, rows[3].first, r.right - 2, rows[3].last + 1},
                  GetSysColor(COLOR_MENU), true, 8);
    ASSERT_EQ(salt.size(), 1u);
    EXPECT_NEAR(salt[0].size(), text_width(u"Salt & pepper"), 2);

    tap_row(0);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(commands(), std::vector<WORD>{501});
    // Neither the tap on the bar nor the one on the item reaches the owner as a mouse message.
    EXPECT_EQ(owner_taps(), 0);
}

TEST_F(MenuBar, SeparatorsAndGrayedItemsDoNothing) {
    create_default();
    tap_label(0);
    tap_row(1);
    tap_row(2);
    EXPECT_NE(popup(), nullptr) << "still open";
    tap_row(3);
    // The list holds just the last tap's command, which shows that the separator and the grayed
    // item sent nothing.
    EXPECT_EQ(commands(), std::vector<WORD>{503});
}

TEST_F(MenuBar, ATapOutsideClosesThePopUpAndGoesNoFurther) {
    create_default();
    tap_label(0);
    ASSERT_NE(popup(), nullptr);
    tap(120, 60); // on the owner
    EXPECT_EQ(popup(), nullptr);
    EXPECT_TRUE(commands().empty());
    // The tap that closes the menu is used up by it, although it landed on the owner.
    EXPECT_EQ(owner_taps(), 0);
    tap(120, 60); // with the menu closed the owner gets its taps again
    EXPECT_EQ(owner_taps(), 1);

    tap_label(0);
    tap_label(0); // its own button again: closed
    EXPECT_EQ(popup(), nullptr);
    EXPECT_TRUE(commands().empty());
}

TEST_F(MenuBar, AnotherDropDownTakesOver) {
    create_default();
    tap_label(0);
    // Unlike a tap elsewhere, one on another drop-down closes the open pop-up and opens its own in
    // the same tap.
    tap_label(3); // "More"
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup_rows().size(), 1u) << "Only";
    tap_row(0);
    EXPECT_EQ(commands(), std::vector<WORD>{601});
}

TEST_F(MenuBar, PlainButtonsSendTheirCommandUnlessDisabled) {
    create_default();
    tap_label(1); // "Go"
    tap_label(2); // "Off", disabled
    // Both taps come before the check, so a command from the disabled button would show up as a
    // second entry.
    EXPECT_EQ(commands(), std::vector<WORD>{700});
    EXPECT_EQ(popup(), nullptr);
}

TEST_F(MenuBar, IsDisabledWithItsOwner) {
    create_default();
    ui_.call([&] { EnableWindow(owner_, FALSE); });
    tap_label(0);
    EXPECT_EQ(popup(), nullptr);
    tap_label(1);
    EXPECT_TRUE(commands().empty());
    ui_.call([&] { EnableWindow(owner_, TRUE); });
    tap_label(1);
    // A single 700 also shows that the taps made while disabled were dropped, not held back and
    // delivered later.
    EXPECT_EQ(commands(), std::vector<WORD>{700});
}

TEST_F(MenuBar, KeysWorkTheOpenPopUp) {
    create_default();
    struct Case {
        std::vector<BYTE> keys;
        std::vector<WORD> chosen;
    };
    // Two items can be highlighted, "First" (501) and "Salt & pepper" (503). Three Downs go 501,
    // 503 and back to 501, and an Up with nothing highlighted starts at 503.
    const Case cases[] = {
        {{VK_DOWN, VK_RETURN}, {501}},
        {{VK_DOWN, VK_DOWN, VK_RETURN}, {503}},          // past the separator and grayed item
        {{VK_UP, VK_RETURN}, {503}},                     // from the bottom
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, {501}}, // wraps
        {{VK_RETURN, VK_ESCAPE}, {}},                    // nothing highlighted: Return waits
        {{VK_ESCAPE}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys");
        {
            std::lock_guard lock(owner_log.mutex);
            owner_log.commands.clear();
        }
        tap_label(0);
        ASSERT_NE(popup(), nullptr);
        for (BYTE k : c.keys)
            t::press_key(k);
        ASSERT_TRUE(t::wait_idle(kWait_ms));
        // Each sequence must leave the menu closed. Otherwise the next round's tap on "Tools"
        // would close the pop-up instead of opening it.
        EXPECT_EQ(popup(), nullptr);
        EXPECT_EQ(commands(), c.chosen);
    }
}

TEST_F(MenuBar, BuildsButtonsFromAMenu) {
    // With SHCMBF_HMENU the id names a menu, not a bar definition. The labels differ from the
    // default ones, so create_default() cannot be used here.
    SHMENUBARINFO mbi = record(200, SHCMBF_HMENU);
    ASSERT_TRUE(create(mbi));
    labels_ = bar_labels(GetSysColor(COLOR_MENU));
    ASSERT_EQ(labels_.size(), 3u) << "Tools, More, Direct";
    EXPECT_NEAR(labels_[0].size(), text_width(u"Tools"), 2); // "&Tools" without its ampersand
    tap_label(2);
    tap_label(1);
    tap_row(0);
    // "Direct" sends 650 at once, and 601 follows from the item in the "More" pop-up, so the order
    // matters.
    EXPECT_EQ(commands(), (std::vector<WORD>{650, 601}));
}

TEST_F(MenuBar, EmptyAndHiddenBars) {
    SHMENUBARINFO empty = record(999, SHCMBF_EMPTYBAR);
    ASSERT_TRUE(create(empty)); // no definition is read
    EXPECT_TRUE(bar_labels(GetSysColor(COLOR_MENU)).empty());
    // The first bar is removed before the same owner gets another.
    ui_.call([&] { DestroyWindow(empty.hwndMB); });

    SHMENUBARINFO hidden = record(200, SHCMBF_HIDDEN);
    ASSERT_TRUE(create(hidden));
    EXPECT_FALSE(IsWindowVisible(hidden.hwndMB));
}

TEST_F(MenuBar, OddButtonsStillWork) {
    // A drop-down whose pop-up is missing acts as a plain button; a missing label is blank.
    SHMENUBARINFO mbi = record(203);
    ASSERT_TRUE(create(mbi));
    labels_ = bar_labels(GetSysColor(COLOR_MENU));
    ASSERT_EQ(labels_.size(), 1u) << "Tools; the second button has no label";
    tap_label(0);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(commands(), std::vector<WORD>{7002});
}

TEST_F(MenuBar, TheOwnerGoingAwayEndsAnOpenMenu) {
    create_default();
    tap_label(0);
    ASSERT_NE(popup(), nullptr);
    ui_.call([&] { DestroyWindow(owner_); });
    ASSERT_TRUE(t::wait_idle(kWait_ms));
    EXPECT_FALSE(IsWindow(bar_)) << "destroyed with its owner";
    EXPECT_EQ(popup(), nullptr);
}

TEST_F(MenuBar, AQuitWhileTheMenuIsOpenReachesTheLoop) {
    create_default();
    tap_label(0);
    ASSERT_NE(popup(), nullptr);
    // The quit is posted while the pop-up is open. Handling the menu must not swallow it: the
    // thread's own loop has to see it and end with code 7.
    ui_.call([] { PostQuitMessage(7); });
    ASSERT_TRUE(t::wait_for([&] { return ui_.ended(); }, kWait_ms));
    EXPECT_EQ(ui_.exit_code(), 7);
    EXPECT_EQ(popup(), nullptr);
}

TEST(SettingChange, AcceptsTheZeroFilledRecord) {
    SHACTIVATEINFO info{};
    SHACTIVATEINFO zero{};
    EXPECT_TRUE(SHHandleWMSettingChange(nullptr, 0, 0, &info));
    // 0x77 is no window, and the call is still expected to succeed and leave the record alone.
    EXPECT_TRUE(
        SHHandleWMSettingChange(reinterpret_cast<HWND>(std::uintptr_t{0x77}), 0x11, 0, &info));
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << "the record is left as it was";
    EXPECT_FALSE(SHHandleWMSettingChange(nullptr, 0, 0, nullptr));
}

} // namespace
