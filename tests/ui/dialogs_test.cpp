// The Configure and About dialogs from the program's own resources, used through the
// automation API on the headless screen: taps and typing, as a user would; the settings land
// in a memory registry.
#include <windows.h>

#include "dialogs.h"
#include "driver_state.h"
#include "resource.h"
#include "settings_store.h"

#include "backends/registry/memory_registry.h"
#include "resources/resource_table.h"
#include "support/automation.h"
#include "user/screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace t = platform::testing;

namespace {

// Drives the two dialogs from the test thread while a separate user-interface thread runs them.
// The fixture puts a memory registry in place, loads the defaults and creates an owner window;
// open() then posts ShowDialog to the other thread and waits for the caption to appear. Tests tap
// and type, read the controls back, and close with tap_ok(), after which they compare the driver
// state and the registry. The flag closed_ links the two threads: it is false from open() until
// ShowDialog returns.
constexpr int kWait_ms = 5000;
constexpr char16_t kConfigure[] = u"Configure";
constexpr char16_t kAbout[] = u"About CE Corvane";

// One byte per slot, in slot order: the four directions, then the buttons from SLOT_BUTTON1 on,
// whose default is 0x86.
const std::vector<BYTE> kDefaultMap = {0x26, 0x28, 0x25, 0x27, 0x86, 0xC1, 0xC2,
                                       0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

struct Stored {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// A settings value as the registry holds it; nothing when it is not there.
std::optional<Stored> ReadSetting(const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    Stored s;
    // Room for the values these tests expect; a longer one makes the query fail and reads as not
    // there.
    s.data.resize(64);
    DWORD size = static_cast<DWORD>(s.data.size());
    LONG r = RegQueryValueExW(key, name, nullptr, &s.type, s.data.data(), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return std::nullopt;
    // The query has put the real byte count in size. Cutting the buffer to it, for example from 64
    // to 4 for Options, lets callers compare whole vectors.
    s.data.resize(size);
    return s;
}

std::vector<BYTE> CurrentMap() {
    std::vector<BYTE> map;
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        map.push_back(DriverState.KeyMap[i]);
    return map;
}

// The program's user-interface thread with a window standing for the main window (and its
// coordinates line), over which the dialogs open as the File and Help commands open them.
class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before LoadSettings, so that the settings are read from this empty registry.
        scoped_registry_.emplace(registry_);
        ResetDriverState();
        DriverState.Instance = platform::program_instance();
        LoadSettings(); // an empty registry: the defaults
        ui_.emplace();
        // A window belongs to the thread that creates it, so both are made on the thread that will
        // run the dialogs' message loop.
        ui_->call([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = OwnerProc;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            wc.lpszClassName = u"DialogsTestMain";
            // The result is not checked: if an earlier test in this process has left the class
            // registered, the call fails and that class serves.
            RegisterClassW(&wc);
            main_ = CreateWindowExW(0, u"DialogsTestMain", u"ce_corvane", WS_VISIBLE, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    DriverState.Instance, nullptr);
            coords_ = CreateWindowExW(0, u"static", u"", WS_CHILD | WS_VISIBLE | SS_CENTER, 20, 220,
                                      200, 20, main_, reinterpret_cast<HMENU>(IDC_COORDS),
                                      DriverState.Instance, nullptr);
        });
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may still have its dialog open, and the
        // user-interface thread would then still be inside ShowDialog.
        if (dialog() && !closed_) tap_ok(); // leave no modal loop behind
        t::wait_for([this] { return closed_.load(); }, kWait_ms);
        // Only the thread that created a window can destroy it, so this has to run before the
        // thread is ended.
        ui_->call([this] { DestroyWindow(main_); });
        ui_.reset();
    }

    // Opens the dialog as the main window's command does, and waits until it is on screen.
    HWND open(const char16_t* name, DLGPROC procedure, const char16_t* caption) {
        // Cleared before the post; clearing it afterwards could overwrite the true set by a dialog
        // that had already ended.
        closed_ = false;
        caption_ = caption;
        // Posted, not called: ShowDialog returns only once the dialog has closed, and the test
        // thread must be free to operate it meanwhile.
        ui_->post([this, name, procedure] {
            ShowDialog(main_, name, procedure);
            closed_ = true;
        });
        EXPECT_TRUE(t::wait_for([this] { return dialog() != nullptr; }, kWait_ms));
        // Being found is not enough, since tests look at pixels; this lets the pending painting
        // finish first.
        EXPECT_TRUE(t::wait_idle(kWait_ms));
        return dialog();
    }
    // Looked up afresh by caption each time, so it gives null once the dialog is gone and the new
    // handle after reopening.
    HWND dialog() const { return t::find_window(nullptr, caption_); }

    // The caption's OK (the navigation bar's button), then the dialog has closed.
    void tap_ok() {
        t::tap((platform::kNavOkRect.left + platform::kNavOkRect.right) / 2,
               (platform::kNavOkRect.top + platform::kNavOkRect.bottom) / 2);
        t::wait_for([this] { return closed_.load(); }, kWait_ms);
    }
    void idle() { ASSERT_TRUE(t::wait_idle(kWait_ms)); }

    HWND field(int slot) const { return t::find_child(dialog(), IDC_KEY_FIRST + slot); }
    std::u16string field_text(int slot) const { return t::window_text(field(slot)); }
    bool checked(int id) const {
        return SendMessageW(t::find_child(dialog(), id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }

    // Taps near the right end of the field, so that the caret lands after its text, then
    // types (backspaces as '\b').
    void edit_field(int slot, const std::u16string& keys) {
        RECT r;
        GetWindowRect(field(slot), &r);
        t::tap(r.right - 3, (r.top + r.bottom) / 2);
        // The tap must have moved focus and caret before the keys arrive, or they would go to the
        // field edited before.
        idle();
        t::type_text(keys);
        idle();
    }

    // Declared ahead of the scope built on it, because members are destroyed in reverse order and
    // the registry must outlive that scope.
    platform::MemoryRegistry registry_;
    std::optional<platform::ScopedRegistry> scoped_registry_;
    std::optional<t::UiThread> ui_;
    HWND main_ = nullptr;
    HWND coords_ = nullptr;
    // Written by the user-interface thread and read by the test thread. It starts true so that
    // TearDown does not wait in a test that opened no dialog.
    std::atomic<bool> closed_{true};
    const char16_t* caption_ = kConfigure;
};

// Dark pixels inside the window (its outer pixel row and column left out: borders).
int InkInside(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    // Taken from the screen, not the window, so it proves that the text was really painted and is
    // not covered.
    t::Screenshot s = t::read_screen();
    int n = 0;
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
        for (int x = r.left + 1; x < r.right - 1; ++x) {
            COLORREF c = s.rgb(x, y);
            // Dark means a channel sum below 384: grey 127 gives 381 and counts, grey 128 gives
            // 384 and does not.
            n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128;
        }
    return n;
}

TEST_F(DialogsTest, ConfigureShowsTheDefaults) {
    HWND dlg = open(IDD_CONFIG, ConfigDlgProc, kConfigure);
    ASSERT_NE(dlg, nullptr);
    const char16_t* expected[KEYMAP_SLOTS] = {u"26", u"28", u"25", u"27", u"86", u"C1", u"C2",
                                              u"C3", u"C4", u"C5", u"C6", u"C7", u"C8", u"C9"};
    for (int i = 0; i < KEYMAP_SLOTS; i++) {
        EXPECT_EQ(field_text(i), expected[i]) << "slot " << i;
        EXPECT_GT(InkInside(field(i)), 0) << "slot " << i;
    }
    EXPECT_TRUE(checked(IDC_TRANSMIT));
    EXPECT_FALSE(checked(IDC_DIAGNOSTICS));
    EXPECT_NE(t::find_child_by_text(dlg, u"Transmit button/joystick info"), nullptr);
    EXPECT_NE(t::find_child_by_text(dlg, u"Display diagnostic info (graphics)"), nullptr);
    // Full screen below the navigation bar, the main window disabled beneath it.
    RECT r;
    GetWindowRect(dlg, &r);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.bottom, 320);
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_FALSE(IsWindowEnabled(main_));
    const char* shot = std::getenv("CORVANE_SCREENSHOTS");
    std::string dir = shot ? shot : ".";
    EXPECT_TRUE(t::save_screenshot(dir + "/config_dialog.png"));
}

TEST_F(DialogsTest, ConfirmingWithoutChangesStillWritesBothValues) {
    // Shows that loading the defaults stored nothing, so the values found later come from OK.
    ASSERT_FALSE(ReadSetting(u"Keys"));
    ASSERT_NE(open(IDD_CONFIG, ConfigDlgProc, kConfigure), nullptr);
    tap_ok();
    ASSERT_TRUE(closed_);
    std::optional<Stored> keys = ReadSetting(u"Keys"), options = ReadSetting(u"Options");
    ASSERT_TRUE(keys);
    ASSERT_TRUE(options);
    // The type is REG_DWORD even though the data is the whole 14-byte key map.
    EXPECT_EQ(keys->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(keys->data, kDefaultMap);
    // A little-endian 1: transmitting on, diagnostics off. The check box test stores 2 for the
    // opposite choice, so each box has its own bit.
    EXPECT_EQ(options->data, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_TRUE(IsWindowEnabled(main_));
}

// What typing into each field gives, after a tap at its right end: backspaces clear it.
struct FieldCase {
    int slot;
    const char16_t* keys;
    BYTE code;
    const char16_t* shown_after; // on reopening
};

// Each row starts from the slot's default. For SLOT_BUTTON1 + 3 that is C3: one backspace leaves
// C, and typing A gives CA. In the g1 row the leading g makes the entry invalid, so C4 stays and
// the 1 is not picked up; a leading space, however, is skipped.
const FieldCase kFieldCases[] = {
    {SLOT_UP, u"\b\b1b", 0x1B, u"1B"},          {SLOT_DOWN, u"\b\b5", 0x05, u"05"},
    {SLOT_LEFT, u"\b\b123", 0x12, u"12"},   // the third character cannot be typed
    {SLOT_RIGHT, u"\b\b", 0x27, u"27"},     // empty: keeps its code, not the field before's
    {SLOT_BUTTON1, u"\b\bzz", 0x86, u"86"}, // no hex digit: keeps its code
    {SLOT_BUTTON1 + 1, u"\b\b f", 0x0F, u"0F"}, {SLOT_BUTTON1 + 2, u"\b\bfF", 0xFF, u"FF"},
    {SLOT_BUTTON1 + 3, u"\bA", 0xCA, u"CA"},    {SLOT_BUTTON1 + 4, u"\b\bg1", 0xC4, u"C4"},
};

TEST_F(DialogsTest, TypedCodesAreAppliedSavedAndShownAgain) {
    ASSERT_NE(open(IDD_CONFIG, ConfigDlgProc, kConfigure), nullptr);
    for (const FieldCase& c : kFieldCases)
        edit_field(c.slot, c.keys);
    // Checked before OK, so it is the field that refuses the third character, not the later
    // conversion.
    EXPECT_EQ(field_text(SLOT_LEFT), u"12");
    tap_ok();
    ASSERT_TRUE(closed_);

    // Starting from the defaults also checks that the five slots without a case keep their codes.
    std::vector<BYTE> expected = kDefaultMap;
    for (const FieldCase& c : kFieldCases)
        expected[c.slot] = c.code;
    EXPECT_EQ(CurrentMap(), expected);
    std::optional<Stored> keys = ReadSetting(u"Keys");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->data, expected);

    // Reopening shows the codes in use, not the typed text: 5 comes back as 05, and an emptied
    // field shows the code it kept.
    ASSERT_NE(open(IDD_CONFIG, ConfigDlgProc, kConfigure), nullptr);
    for (const FieldCase& c : kFieldCases)
        EXPECT_EQ(field_text(c.slot), c.shown_after) << c.slot;
    tap_ok();
}

TEST_F(DialogsTest, TheCheckBoxesToggleAndAreAppliedAndSaved) {
    HWND dlg = open(IDD_CONFIG, ConfigDlgProc, kConfigure);
    ASSERT_NE(dlg, nullptr);
    t::tap_window(t::find_child(dlg, IDC_DIAGNOSTICS));
    t::tap_window(t::find_child(dlg, IDC_TRANSMIT));
    idle();
    EXPECT_TRUE(checked(IDC_DIAGNOSTICS));
    EXPECT_FALSE(checked(IDC_TRANSMIT));
    tap_ok();
    ASSERT_TRUE(closed_);
    EXPECT_TRUE(DriverState.ShowDiagnostics);
    EXPECT_FALSE(DriverState.TransmitKeys);
    std::optional<Stored> options = ReadSetting(u"Options");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->data, (std::vector<BYTE>{2, 0, 0, 0}));

    dlg = open(IDD_CONFIG, ConfigDlgProc, kConfigure);
    EXPECT_TRUE(checked(IDC_DIAGNOSTICS));
    EXPECT_FALSE(checked(IDC_TRANSMIT));
    // Space toggles the focused box too.
    t::tap_window(t::find_child(dlg, IDC_TRANSMIT));
    idle();
    // The tap has just checked the box and focused it, so Space must clear it again.
    t::press_key(VK_SPACE);
    idle();
    EXPECT_FALSE(checked(IDC_TRANSMIT));
    tap_ok();
}

TEST_F(DialogsTest, NothingButOkClosesConfigureAndNothingIsAppliedBefore) {
    HWND dlg = open(IDD_CONFIG, ConfigDlgProc, kConfigure);
    ASSERT_NE(dlg, nullptr);
    edit_field(SLOT_UP, u"\b\b1b");
    t::press_key(VK_ESCAPE);
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    idle();
    // The same handle proves that the dialog stayed open, rather than closing and being shown
    // again.
    EXPECT_EQ(dialog(), dlg);
    EXPECT_EQ(DriverState.KeyMap[SLOT_UP], 0x26);
    EXPECT_FALSE(ReadSetting(u"Keys"));
    tap_ok();
    // The edit made before the refused closings is still in the field and takes effect with OK.
    EXPECT_EQ(DriverState.KeyMap[SLOT_UP], 0x1B);
}

TEST_F(DialogsTest, TheDialogLoopServesTheReaderThreadsCalls) {
    HWND dlg = open(IDD_CONFIG, ConfigDlgProc, kConfigure);
    ASSERT_NE(dlg, nullptr);
    // As the reader thread writes the coordinates and asks for a repaint.
    EXPECT_TRUE(SetWindowTextW(coords_, u"(0,0)"));
    // These calls come from the test thread while the owner's thread is inside ShowDialog. Text
    // calls to another thread's window wait for that thread, so they would hang if the dialog's
    // loop did not serve sent messages.
    EXPECT_TRUE(InvalidateRect(main_, nullptr, FALSE));
    EXPECT_EQ(SendMessageW(coords_, WM_GETTEXTLENGTH, 0, 0), 5);
    EXPECT_EQ(t::window_text(coords_), u"(0,0)");
    EXPECT_EQ(dialog(), dlg);
    tap_ok();
}

TEST_F(DialogsTest, AboutShowsTheNameAndClosesOnlyByOk) {
    HWND dlg = open(IDD_ABOUT, AboutDlgProc, kAbout);
    ASSERT_NE(dlg, nullptr);
    HWND name = t::find_child_by_text(dlg, u"Pocket PC Corvane Driver 1.0");
    ASSERT_NE(name, nullptr);
    EXPECT_GT(InkInside(name), 0);
    int lines = 0;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        // The name was checked above; each remaining child must have text and visible ink, and
        // there must be exactly three.
        if (c == name) continue;
        EXPECT_FALSE(t::window_text(c).empty());
        EXPECT_GT(InkInside(c), 0);
        ++lines;
    }
    EXPECT_EQ(lines, 3);
    const char* shot = std::getenv("CORVANE_SCREENSHOTS");
    std::string dir = shot ? shot : ".";
    EXPECT_TRUE(t::save_screenshot(dir + "/about_dialog.png"));

    t::press_key(VK_ESCAPE);
    idle();
    RECT r;
    GetWindowRect(dlg, &r);
    t::tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // A second tap away from the centre, near the lower left of the screen, must not close the
    // dialog either.
    t::tap(10, 300);
    idle();
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    idle();
    EXPECT_EQ(dialog(), dlg);
    EXPECT_FALSE(closed_);
    tap_ok();
    EXPECT_TRUE(closed_);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(main_));
}

TEST_F(DialogsTest, AMissingTemplateIsIgnored) {
    std::atomic<bool> returned{false};
    // Run with call, since no dialog should open and ShowDialog should return at once. The owner
    // must not be left disabled, because no closing dialog would enable it again.
    ui_->call([&] {
        ShowDialog(main_, u"NOSUCHDIALOG", AboutDlgProc);
        returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_TRUE(IsWindowEnabled(main_));
}

} // namespace
