// Input routing: taps to the deepest window under the point (client coordinates), disabled
// windows, capture, keys and characters to the focus window, activation by a tap.
#include "user_fixture.h"

#include <windowsx.h>

#include "support/automation.h"
#include "user/input_events.h"

using namespace user_test;
namespace at = platform::testing;

namespace {

using InputTest = UserTest;

// One logged pointer message with its lParam unpacked; x and y are relative to the client area of
// hwnd, not to the screen.
struct Hit {
    HWND hwnd;
    UINT msg;
    int x, y;
};

// Filters the shared log and keeps its order, so a test clears the log before the tap it wants to
// look at. GET_X_LPARAM and GET_Y_LPARAM are signed, so a point left of or above the window comes
// out negative.
std::vector<Hit> pointer_messages() {
    std::vector<Hit> out;
    for (auto& e : log().all())
        if (e.msg >= WM_MOUSEFIRST && e.msg <= WM_MOUSELAST)
            out.push_back({e.hwnd, e.msg, GET_X_LPARAM(e.lp), GET_Y_LPARAM(e.lp)});
    return out;
}

TEST_F(InputTest, TapsGoToTheDeepestWindowUnderThePoint) {
    TestClass cls;
    // The default placement puts the client area at screen row 26, which is why the taps below add
    // 26 to a client y.
    HWND top = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    HWND line = make(cls, WS_CHILD | WS_VISIBLE, 20, 220, 200, 20, top, 109);
    // Nested offsets add up: inner starts at screen x 20 + 100 = 120 and y 26 + 220 + 2 = 248, so
    // a tap at (125, 251) is (5, 3) in its client area.
    HWND inner = make(cls, WS_CHILD | WS_VISIBLE, 100, 2, 10, 10, line, 1);
    // Without WS_VISIBLE this child must not catch taps, although it covers the top 100 rows of
    // the parent.
    HWND hidden = make(cls, WS_CHILD, 0, 0, 240, 100, top, 2);
    ASSERT_NE(hidden, nullptr);
    pump();

    struct Case {
        int x, y;
        HWND want;
        int cx, cy;
    } cases[] = {
        {30, 26 + 225, line, 10, 5},  // in the line
        {125, 26 + 225, inner, 5, 3}, // in the line's own child
        {5, 26 + 50, top, 5, 50},     // where only a hidden child is
        {5, 26 + 293, top, 5, 293},   // the last row
    };
    for (const Case& c : cases) {
        log().clear();
        at::tap(c.x, c.y);
        pump();
        auto hits = pointer_messages();
        // Stops the test before hits[0] and hits[1] are read from a shorter vector.
        ASSERT_EQ(hits.size(), 2u) << c.x << "," << c.y;
        EXPECT_EQ(hits[0].hwnd, c.want) << c.x << "," << c.y;
        EXPECT_EQ(hits[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
        EXPECT_EQ(hits[1].msg, static_cast<UINT>(WM_LBUTTONUP));
        EXPECT_EQ(hits[0].x, c.cx);
        EXPECT_EQ(hits[0].y, c.cy);
    }

    // A drag is a move between down and up; a disabled child passes the tap to its parent.
    log().clear();
    at::pointer(30, 26 + 225, true);
    // The pointer is already down, so a second call with true is a move and not another press.
    at::pointer(35, 26 + 226, true);
    at::pointer(35, 26 + 226, false);
    pump();
    auto drag = pointer_messages();
    ASSERT_EQ(drag.size(), 3u);
    EXPECT_EQ(drag[1].msg, static_cast<UINT>(WM_MOUSEMOVE));
    EnableWindow(line, FALSE);
    log().clear();
    at::tap(30, 26 + 225);
    pump();
    auto passed = pointer_messages();
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].hwnd, top);
    // The same screen point is now given in the parent's coordinates: 251 - 26 = 225, where line
    // itself got 5.
    EXPECT_EQ(passed[0].y, 225);

    // A disabled top-level window (a modal dialog's owner) takes nothing.
    EnableWindow(top, FALSE);
    log().clear();
    at::tap(5, 100);
    pump();
    EXPECT_TRUE(pointer_messages().empty());
}

TEST_F(InputTest, CaptureTakesThePointerWhereverItIs) {
    TestClass cls;
    HWND top = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    HWND button = make(cls, WS_CHILD | WS_VISIBLE, 20, 20, 50, 20, top, 1);
    SetCapture(button);
    EXPECT_EQ(GetCapture(), button);
    log().clear();
    // Well outside the button, yet still reported relative to it: x is 200 - 20 = 180 and y is 200
    // - 26 - 20 = 154.
    at::tap(200, 200);
    pump();
    auto hits = pointer_messages();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].hwnd, button);
    EXPECT_EQ(hits[0].x, 180);
    EXPECT_EQ(hits[0].y, 200 - 26 - 20);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, KeysAndCharactersGoToTheFocus) {
    TestClass cls;
    HWND top = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    HWND edit = make(cls, WS_CHILD | WS_VISIBLE, 20, 20, 50, 20, top, 1010);
    pump();
    log().clear();
    at::press_key(VK_DOWN);
    pump();
    // No SetFocus has been called yet, so the keys are expected at the top-level window and not at
    // its child.
    EXPECT_EQ(log().messages({WM_KEYDOWN, WM_KEYUP}, top),
              (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    SetFocus(edit);
    log().clear();
    at::type_text(u"1b");
    platform::inject_key(VK_SHIFT, true);
    // Read before pump(), so the key state has to follow the injection itself and not the handling
    // of the key message.
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    platform::inject_key(VK_SHIFT, false);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    pump();
    std::u16string typed;
    for (auto& e : log().all())
        if (e.msg == WM_CHAR) {
            EXPECT_EQ(e.hwnd, edit);
            typed += static_cast<char16_t>(e.wp);
        }
    EXPECT_EQ(typed, u"1b");
    // Bit 30 of a key message is the key's previous state, bit 31 set on release.
    auto all = log().all();
    auto down = std::find_if(all.begin(), all.end(), [](auto& e) { return e.msg == WM_KEYDOWN; });
    auto up = std::find_if(all.begin(), all.end(), [](auto& e) { return e.msg == WM_KEYUP; });
    ASSERT_NE(down, all.end());
    ASSERT_NE(up, all.end());
    EXPECT_EQ(down->lp & (1 << 30), 0);
    EXPECT_NE(up->lp & (1 << 30), 0);
    // The shift is done unsigned because bit 31 is the sign bit of an int.
    EXPECT_NE(up->lp & static_cast<LPARAM>(1u << 31), 0);
}

TEST_F(InputTest, ATapActivatesAnInactiveWindowButNotAToolWindow) {
    TestClass cls;
    HWND left = make(cls, WS_VISIBLE, 0, 26, 120, 294);
    // Created last, so it is the active window at first; the two windows split the width at x 120
    // and do not overlap.
    HWND right = make(cls, WS_VISIBLE, 120, 26, 120, 294);
    // Covers rows 294 to 319 across both windows, so the tap at (200, 300) lands on it and not on
    // right beneath.
    HWND bar = make(cls, WS_POPUP | WS_VISIBLE, 0, 294, 240, 26, right, 0, WS_EX_TOOLWINDOW);
    pump();
    EXPECT_EQ(GetActiveWindow(), right);
    at::tap(10, 100);
    pump();
    EXPECT_EQ(GetActiveWindow(), left);
    at::tap(200, 300); // the tool bar, owned by right
    pump();
    EXPECT_EQ(GetActiveWindow(), left);
    // Shows that the tap did hit the bar, so left staying active is not just the result of a miss.
    EXPECT_EQ(WindowFromPoint(POINT{200, 300}), bar);
}

} // namespace
