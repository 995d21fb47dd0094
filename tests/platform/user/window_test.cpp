// Classes and windows: creation, destruction, geometry, window data, text, z-order, focus
// and activation.
#include "user_fixture.h"

#include <functional>
#include <thread>

using namespace user_test;

namespace {

using WindowTest = UserTest;

// Checks window calls by what they leave behind: the return value, the last error, and the
// messages LoggingProc records in the shared log. Windows mostly come from the fixture's make,
// which lists them for TearDown, while those created directly and kept are added to windows_ by
// hand. Several tests clear the log once their windows exist, so that only the messages of the
// call under test remain. The geometry rests on a 240 by 320 screen whose top 26 rows a default
// window leaves free.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

TEST_F(WindowTest, ClassNamesAreUniqueWithoutRegardToCase) {
    TestClass cls;
    ASSERT_NE(cls.atom(), 0);
    std::u16string upper = cls.name();
    // Only the letters change, so test_class_0 becomes TEST_CLASS_0: a different string that must
    // still count as the same name.
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = upper.c_str();
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSW info{};
    // The lookup ignores case as well, and it finds the procedure of the first registration, so
    // the refused one changed nothing.
    EXPECT_TRUE(GetClassInfoW(nullptr, upper.c_str(), &info));
    EXPECT_EQ(info.lpfnWndProc, &LoggingProc);

    // The atom names the class too.
    HWND h = make(cls, 0, 0, 0, 10, 10);
    ASSERT_NE(h, nullptr);
    // A class atom travels in the pointer argument as a small number, which the call tells apart
    // from the address of a string.
    HWND by_atom =
        CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(cls.atom())), u"",
                        0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(by_atom, nullptr);
    // This window did not come from make, so it has to be listed here for TearDown to destroy it.
    windows_.push_back(by_atom);

    EXPECT_FALSE(UnregisterClassW(cls.name(), nullptr)) << "the class still has windows";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
}

TEST_F(WindowTest, UnknownClassFails) {
    EXPECT_EQ(CreateWindowExW(0, u"no_such_class", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowTest, DefaultGeometryFillsTheScreenBelowTheNavigationBar) {
    TestClass cls;
    // With all four values defaulted the window spans the full width and runs from row 26 to row
    // 320, a height of 294. The client area has the same size, so no border or caption is taken
    // from it.
    HWND top = make(cls, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    ASSERT_NE(top, nullptr);
    RECT r;
    ASSERT_TRUE(GetWindowRect(top, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.right, 240);
    EXPECT_EQ(r.bottom, 320);
    ASSERT_TRUE(GetClientRect(top, &r));
    EXPECT_EQ(r.right, 240);
    EXPECT_EQ(r.bottom, 294);

    // A child's position counts from its parent's client area, so row 248 lies at 26 + 248 = 274
    // on the screen. The last argument is the child's id, which make passes in the menu parameter
    // and GWL_ID reads back.
    HWND child = make(cls, kChild, 20, 248, 200, 20, top, 105);
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 26 + 248);
    // The point goes from the child to the screen and on to the parent: (5, 6) plus the child's
    // origin (20, 274) is (25, 280), and less the parent's origin (0, 26) it is (25, 254).
    POINT p{5, 6};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 25);
    EXPECT_EQ(p.y, 26 + 248 + 6);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 25);
    EXPECT_EQ(p.y, 254);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetWindowLongW(child, GWL_ID), 105);
}

TEST_F(WindowTest, CreationSendsItsMessagesInOrder) {
    TestClass cls;
    // The pointer is only compared, never followed, so any recognisable value will do.
    void* param = reinterpret_cast<void*>(0x1234);
    LPVOID seen = nullptr;
    // The lambda only watches: returning false lets each message go on to DefWindowProcW, so
    // creation runs its normal course.
    handler() = [&](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT&) {
        if (msg == WM_CREATE) seen = reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams;
        return false;
    };
    HWND h = CreateWindowExW(0, cls.name(), u"t", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, param);
    ASSERT_NE(h, nullptr);
    windows_.push_back(h);
    EXPECT_EQ(seen, param);
    // The list is both the filter and the expected result. Other messages may arrive in between,
    // but a missing, repeated or misplaced one of these seven fails the comparison.
    std::vector<UINT> want{WM_NCCREATE,   WM_CREATE,   WM_SIZE,    WM_MOVE,
                           WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS};
    EXPECT_EQ(log().messages(want, h), want);
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetActiveWindow(), h);
    EXPECT_EQ(GetFocus(), h);
}

TEST_F(WindowTest, CreationFailsWhenWmCreateSaysSo) {
    TestClass cls;
    // Returning true makes LoggingProc answer with r instead of calling the default procedure, so
    // WM_CREATE alone yields -1 and WM_NCCREATE still succeeds.
    handler() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_CREATE) return false;
        r = -1;
        return true;
    };
    HWND h = make(cls, WS_VISIBLE, 0, 26, 100, 100);
    EXPECT_EQ(h, nullptr);
    // A window refused in WM_CREATE is still torn down with both destroy messages. The log is not
    // filtered by window here, since the failed creation leaves no handle to filter by.
    std::vector<UINT> want{WM_CREATE, WM_DESTROY, WM_NCDESTROY};
    EXPECT_EQ(log().messages(want), want);
    handler() = nullptr;
    EXPECT_TRUE(UnregisterClassW(cls.name(), nullptr)) << "no window of the class is left";
}

TEST_F(WindowTest, DestroyTakesChildrenAndHandlesDieForGood) {
    TestClass cls;
    // The tree has c1 and c2 under top, and g under c1, so the order of a whole branch can be told
    // from that of siblings.
    HWND top = make(cls, 0, 0, 26, 100, 100);
    HWND c1 = make(cls, kChild, 0, 0, 10, 10, top, 1);
    HWND g = make(cls, kChild, 0, 0, 5, 5, c1, 2);
    HWND c2 = make(cls, kChild, 20, 0, 10, 10, top, 3);
    log().clear();
    ASSERT_TRUE(DestroyWindow(top));

    // WM_DESTROY parents first, WM_NCDESTROY children before their parents.
    std::vector<HWND> destroyed, nc;
    for (auto& e : log().all()) {
        if (e.msg == WM_DESTROY) destroyed.push_back(e.hwnd);
        if (e.msg == WM_NCDESTROY) nc.push_back(e.hwnd);
    }
    // WM_DESTROY goes down one branch before the next starts: g, below c1, comes ahead of c2.
    EXPECT_EQ(destroyed, (std::vector<HWND>{top, c1, g, c2}));
    ASSERT_EQ(nc.size(), 4u);
    // Positions are compared instead of the full list, because the order between the branches of
    // c1 and c2 is left open. A handle missing from nc would get position 4, one past the last
    // entry.
    auto pos = [&](HWND h) { return std::find(nc.begin(), nc.end(), h) - nc.begin(); };
    EXPECT_LT(pos(g), pos(c1));
    EXPECT_EQ(nc.back(), top);

    for (HWND h : {top, c1, g, c2}) {
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
        EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
        EXPECT_FALSE(SetWindowTextW(h, u"x"));
    }
    EXPECT_FALSE(DestroyWindow(top));
    // New windows get new handles.
    for (int i = 0; i < 20; ++i) {
        // Each window is destroyed before the next is created, which gives a table that recycles
        // its slots 20 chances to hand out an old handle.
        HWND n = make(cls, 0, 0, 0, 1, 1);
        for (HWND old : {top, c1, g, c2})
            EXPECT_NE(n, old);
        DestroyWindow(n);
    }
}

TEST_F(WindowTest, OwnedWindowsGoBeforeTheirOwner) {
    TestClass cls;
    // With CW_USEDEFAULT as x and as width, the zeros given for y and height are ignored and the
    // window gets the default rectangle.
    HWND owner = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    // Without WS_CHILD the parent argument makes the owner, not a parent to be drawn inside. The
    // position is therefore in screen coordinates: rows 294 to 320, the bottom strip.
    HWND owned = make(cls, WS_POPUP | WS_VISIBLE, 0, 294, 240, 26, owner, 0, WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetParent(owned), owner) << "a pop-up's parent is its owner";
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
    EXPECT_EQ(GetActiveWindow(), owner) << "a tool window does not take the activation";
    log().clear();
    ASSERT_TRUE(DestroyWindow(owner));
    std::vector<HWND> order;
    for (auto& e : log().all())
        if (e.msg == WM_DESTROY) order.push_back(e.hwnd);
    EXPECT_EQ(order, (std::vector<HWND>{owned, owner}));
    EXPECT_FALSE(IsWindow(owned));
}

TEST_F(WindowTest, OnlyTheOwnerThreadDestroys) {
    TestClass cls;
    HWND h = make(cls, 0, 0, 0, 10, 10);
    // Starting from TRUE and 0, the values a refusal would not give, shows that the thread really
    // stored its results.
    BOOL result = TRUE;
    DWORD error = 0;
    std::thread([&] {
        result = DestroyWindow(h);
        // The last error belongs to the thread that made the call, so it must be read here; after
        // the join, the test's own thread would see a different one.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(WindowTest, DefaultCloseDestroys) {
    TestClass cls;
    HWND h = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    // No handler is set, so the message reaches DefWindowProcW, which destroys the window. A send
    // within one thread completes before it returns, so the handle can be checked at once.
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(log().count(WM_DESTROY, h), 1);
}

TEST_F(WindowTest, WindowLongs) {
    // Room for three pointer-sized values: 24 bytes where LONG_PTR has eight, with slots at
    // offsets 0, 8 and 16.
    TestClass cls(3 * static_cast<int>(sizeof(LONG_PTR)));
    HWND h = make(cls, WS_VISIBLE, 0, 26, 10, 10);
    const int extra = 3 * static_cast<int>(sizeof(LONG_PTR));

    EXPECT_EQ(GetWindowLongPtrW(h, 0), 0) << "extra bytes start at zero";
    // The value needs more than 32 bits, so a path that cut it down to a LONG would show.
    LONG_PTR big = static_cast<LONG_PTR>(0x123456789ABCLL);
    EXPECT_EQ(SetWindowLongPtrW(h, 8, big), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, 8), big);
    EXPECT_EQ(SetWindowLongPtrW(h, 8, 7), big) << "returns the previous value";
    // Only bytes 0 to 3 may change. Had the call stored eight bytes, the sign of -5 would have
    // filled bytes 4 to 7 and the read at offset 4 would give -1.
    EXPECT_EQ(SetWindowLongW(h, 0, -5), 0);
    EXPECT_EQ(GetWindowLongW(h, 0), -5);
    EXPECT_EQ(GetWindowLongW(h, 4), 0) << "a LONG is four bytes";

    // Out of range: the last slot that fits, and one byte past it.
    EXPECT_EQ(SetWindowLongPtrW(h, extra - 8, 9), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, extra - 8), 9);
    // Zero is also a legitimate stored value, so only the last error, cleared beforehand, tells a
    // failure from a slot that holds zero.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(h, extra - 7), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    SetLastError(0);
    EXPECT_EQ(SetWindowLongW(h, extra, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    EXPECT_EQ(SetWindowLongPtrW(h, GWL_USERDATA, big), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_USERDATA), big);
    EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE, static_cast<LONG>(WS_VISIBLE));
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&LoggingProc));

    // Subclassing: the new procedure gets the messages and can pass them on.
    static WNDPROC previous;
    static int seen;
    // The static outlives the test body, so a repeated run in the same process has to start the
    // count again.
    seen = 0;
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        h, GWL_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_USER) ++seen;
            return CallWindowProcW(previous, w, m, wp, lp);
        })));
    EXPECT_EQ(previous, &LoggingProc);
    log().clear();
    // One send must be counted twice over: once by the new procedure, and once in the log, which
    // it reaches only through CallWindowProcW.
    SendMessageW(h, WM_USER, 0, 0);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(log().count(WM_USER, h), 1);

    EXPECT_EQ(GetWindowLongW(reinterpret_cast<HWND>(0x4), GWL_STYLE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, TextIsKeptAndTruncatedToTheBuffer) {
    TestClass cls;
    HWND h = make(cls, WS_VISIBLE, 0, 26, 10, 10, nullptr, 0, 0, u"first");
    WCHAR buf[64];
    EXPECT_EQ(GetWindowTextW(h, buf, 64), 5);
    EXPECT_EQ(std::u16string(buf), u"first");
    EXPECT_TRUE(SetWindowTextW(h, u"(40,0)"));
    EXPECT_EQ(GetWindowTextLengthW(h), 6);
    // A buffer of 4 holds three characters and the terminator, so "(40,0)" comes back as "(40" and
    // the result is 3. With a buffer of 1 only the terminator fits.
    EXPECT_EQ(GetWindowTextW(h, buf, 4), 3);
    EXPECT_EQ(std::u16string(buf), u"(40");
    EXPECT_EQ(GetWindowTextW(h, buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_TRUE(SetWindowTextW(h, nullptr));
    EXPECT_EQ(GetWindowTextLengthW(h), 0);
    WCHAR cls_name[64];
    // The class name carries a running number, so the expected length is taken from the class and
    // not written out.
    EXPECT_EQ(GetClassNameW(h, cls_name, 64), static_cast<int>(std::u16string(cls.name()).size()));
}

TEST_F(WindowTest, ChildrenKeepCreationOrder) {
    TestClass cls;
    HWND top = make(cls, 0, 0, 26, 100, 100);
    HWND a = make(cls, kChild, 0, 0, 10, 10, top, 1);
    HWND b = make(cls, kChild, 0, 0, 10, 10, top, 2);
    HWND c = make(cls, kChild, 0, 0, 10, 10, top, 3);
    // Each new child goes below its siblings, so walking down from GW_CHILD follows the order of
    // creation, and the last one has no next.
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
    EXPECT_TRUE(IsChild(top, c));
    EXPECT_FALSE(IsChild(a, c));
    // The first child in z-order under a point takes it.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{5, 5}), a);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{50, 50}), top);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{500, 5}), nullptr);
}

TEST_F(WindowTest, MoveWindowShortensAndReportsTheNewSize) {
    TestClass cls;
    HWND h = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    RECT r;
    GetWindowRect(h, &r);
    log().clear();
    // The old height is 320 - 26 = 294. Taking off 26 more leaves 268, so the bottom edge rises
    // from 320 to 294 while the top stays at 26.
    ASSERT_TRUE(MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top - 26, FALSE));
    RECT after;
    GetWindowRect(h, &after);
    EXPECT_EQ(after.top, 26);
    EXPECT_EQ(after.bottom, 294);
    // The log hands out a fresh copy at each call, so one copy is kept for the iterator and its
    // end to belong to the same vector.
    auto sizes = log().all();
    auto it =
        std::find_if(sizes.begin(), sizes.end(), [](const Logged& e) { return e.msg == WM_SIZE; });
    ASSERT_NE(it, sizes.end());
    // WM_SIZE packs the new client width into the low word of lp and the height into the high
    // word.
    EXPECT_EQ(LOWORD(it->lp), 240);
    EXPECT_EQ(HIWORD(it->lp), 268);
    EXPECT_EQ(log().count(WM_MOVE, h), 0) << "it did not move";
    // The invalid area shrank with it.
    RECT u;
    // The window has not been painted since its creation, so its whole client area is still
    // invalid, now cut to 268 rows.
    EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
    EXPECT_EQ(u.bottom, 268);
}

TEST_F(WindowTest, FocusMovesWithItsMessages) {
    TestClass cls;
    HWND top = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    HWND a = make(cls, kChild, 0, 0, 10, 10, top, 1);
    HWND b = make(cls, kChild, 20, 0, 10, 10, top, 2);
    // The top window got the focus when its creation activated it, and SetFocus returns the
    // previous holder.
    EXPECT_EQ(SetFocus(a), top);
    log().clear();
    EXPECT_EQ(SetFocus(b), a);
    auto all = log().all();
    // The log is not filtered, so a focus change between siblings must send these two messages and
    // nothing else. Each carries the other window in wp.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].hwnd, a);
    EXPECT_EQ(all[0].msg, static_cast<UINT>(WM_KILLFOCUS));
    EXPECT_EQ(all[0].wp, reinterpret_cast<WPARAM>(b));
    EXPECT_EQ(all[1].hwnd, b);
    EXPECT_EQ(all[1].msg, static_cast<UINT>(WM_SETFOCUS));
    EXPECT_EQ(all[1].wp, reinterpret_cast<WPARAM>(a));
    EXPECT_EQ(GetFocus(), b);

    // A disabled window loses the focus; EnableWindow reports the old state.
    EXPECT_FALSE(EnableWindow(b, FALSE));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(b));
    EXPECT_TRUE(EnableWindow(b, TRUE));
    // One message for each change of state: disabled, then enabled.
    EXPECT_EQ(log().count(WM_ENABLE, b), 2);
}

TEST_F(WindowTest, ActivationMovesBetweenTopLevelWindows) {
    TestClass cls;
    HWND first = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    HWND second = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    EXPECT_EQ(GetActiveWindow(), second);
    log().clear();
    EXPECT_EQ(SetActiveWindow(first), second);
    auto acts = log().all();
    std::vector<std::pair<HWND, WORD>> got;
    // The low word of wp holds the activation state; the high word, which tells of a minimized
    // window, is dropped.
    for (auto& e : acts)
        if (e.msg == WM_ACTIVATE) got.push_back({e.hwnd, LOWORD(e.wp)});
    // The window losing the activation hears of it before the one gaining it.
    EXPECT_EQ(got, (std::vector<std::pair<HWND, WORD>>{{second, WA_INACTIVE}, {first, WA_ACTIVE}}));
    EXPECT_EQ(GetForegroundWindow(), first);
    EXPECT_EQ(GetFocus(), first);

    // Hiding or destroying the active window hands the activation on.
    EXPECT_TRUE(ShowWindow(first, SW_HIDE));
    EXPECT_EQ(GetActiveWindow(), second);
    EXPECT_FALSE(ShowWindow(first, SW_HIDE)) << "it was hidden already";
    DestroyWindow(second);
    // The first window still exists but is hidden, so it cannot take the activation and none is
    // left.
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowTest, VisibilityFollowsTheParents) {
    TestClass cls;
    HWND top = make(cls, 0, 0, 26, 100, 100);
    HWND child = make(cls, kChild, 0, 0, 10, 10, top, 1);
    // The child has WS_VISIBLE itself, yet it counts as visible only when its parent is too.
    // Showing the parent is enough to change the answer.
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(WindowTest, FindWindowLooksHereByClassAndTitle) {
    TestClass cls;
    // Both windows share the class, so only the title can tell them apart.
    HWND a = make(cls, 0, 0, 26, 10, 10, nullptr, 0, 0, u"ce_corvane");
    HWND b = make(cls, 0, 0, 26, 10, 10, nullptr, 0, 0, u"other");
    EXPECT_EQ(FindWindowW(cls.name(), u"CE_CORVANE"), a) << "titles compare without case";
    EXPECT_EQ(FindWindowW(nullptr, u"other"), b);
    // A null title matches any, and both windows qualify, so the test does not say which one comes
    // back.
    EXPECT_NE(FindWindowW(cls.name(), nullptr), nullptr);
    DestroyWindow(a);
    EXPECT_EQ(FindWindowW(cls.name(), u"ce_corvane"), nullptr);
}

// Every call that starts from a window handle fails the same way on one that names no window
// (never one, or one destroyed): the failure value, and ERROR_INVALID_WINDOW_HANDLE where the
// call reports it; the queries that report nothing leave the last error alone.
TEST_F(WindowTest, AHandleOfNoWindowFailsEachCallItsOwnWay) {
    // Each result is widened to LONG_PTR, so that one comparison with zero covers a BOOL, a handle
    // and a count alike.
    struct Case {
        const char* call;
        std::function<LONG_PTR(HWND)> run;
        bool reports;
    };
    // Output arguments shared by the cases. Their contents are not checked; they only keep the bad
    // handle the one thing wrong with a call.
    POINT pt{1, 1};
    RECT rect;
    PAINTSTRUCT ps;
    WCHAR text[8];
    const Case cases[] = {
        {"DestroyWindow", [](HWND h) { return LONG_PTR(DestroyWindow(h)); }, true},
        {"ShowWindow", [](HWND h) { return LONG_PTR(ShowWindow(h, SW_SHOW)); }, true},
        {"SetWindowPos",
         [](HWND h) { return LONG_PTR(SetWindowPos(h, nullptr, 0, 0, 5, 5, SWP_NOZORDER)); }, true},
        {"GetWindow", [](HWND h) { return LONG_PTR(GetWindow(h, GW_HWNDNEXT)); }, true},
        {"ClientToScreen", [&](HWND h) { return LONG_PTR(ClientToScreen(h, &pt)); }, true},
        {"GetWindowRect", [&](HWND h) { return LONG_PTR(GetWindowRect(h, &rect)); }, true},
        {"GetClientRect", [&](HWND h) { return LONG_PTR(GetClientRect(h, &rect)); }, true},
        {"EnableWindow", [](HWND h) { return LONG_PTR(EnableWindow(h, FALSE)); }, true},
        {"SetFocus", [](HWND h) { return LONG_PTR(SetFocus(h)); }, true},
        {"SetForegroundWindow", [](HWND h) { return LONG_PTR(SetForegroundWindow(h)); }, true},
        {"GetParent", [](HWND h) { return LONG_PTR(GetParent(h)); }, true},
        {"SetWindowLongW", [](HWND h) { return LONG_PTR(SetWindowLongW(h, GWL_ID, 3)); }, true},
        {"GetWindowTextW", [&](HWND h) { return LONG_PTR(GetWindowTextW(h, text, 8)); }, true},
        {"GetClassNameW", [&](HWND h) { return LONG_PTR(GetClassNameW(h, text, 8)); }, true},
        {"SendMessageW", [](HWND h) { return LONG_PTR(SendMessageW(h, WM_USER, 0, 0)); }, true},
        {"InvalidateRect", [](HWND h) { return LONG_PTR(InvalidateRect(h, nullptr, TRUE)); }, true},
        {"ValidateRect", [](HWND h) { return LONG_PTR(ValidateRect(h, nullptr)); }, true},
        {"GetUpdateRect", [&](HWND h) { return LONG_PTR(GetUpdateRect(h, &rect, TRUE)); }, true},
        {"BeginPaint", [&](HWND h) { return reinterpret_cast<LONG_PTR>(BeginPaint(h, &ps)); },
         true},
        {"GetDC", [](HWND h) { return reinterpret_cast<LONG_PTR>(GetDC(h)); }, true},
        {"UpdateWindow", [](HWND h) { return LONG_PTR(UpdateWindow(h)); }, true},
        {"IsWindow", [](HWND h) { return LONG_PTR(IsWindow(h)); }, false},
        {"IsWindowVisible", [](HWND h) { return LONG_PTR(IsWindowVisible(h)); }, false},
        {"IsWindowEnabled", [](HWND h) { return LONG_PTR(IsWindowEnabled(h)); }, false},
        {"IsChild", [](HWND h) { return LONG_PTR(IsChild(h, h)); }, false},
        {"GetWindowThreadProcessId",
         [](HWND h) { return LONG_PTR(GetWindowThreadProcessId(h, nullptr)); }, false},
        {"ChildWindowFromPoint",
         [](HWND h) {
             return reinterpret_cast<LONG_PTR>(ChildWindowFromPoint(h, {1, 1}));
         },
         false},
    };
    TestClass cls;
    HWND gone = make(cls, WS_VISIBLE, 0, 26, 10, 10);
    ASSERT_TRUE(DestroyWindow(gone));
    // A marker unlike the expected error, so that a call which leaves the last error alone can be
    // told from one that sets it.
    constexpr DWORD kBefore = 0xBEEF;
    for (HWND bad : {reinterpret_cast<HWND>(0x4), gone}) {
        for (const Case& c : cases) {
            // Set again before each call, since the case before may have left its own error
            // behind.
            SetLastError(kBefore);
            EXPECT_EQ(c.run(bad), 0) << c.call;
            EXPECT_EQ(GetLastError(),
                      c.reports ? static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE) : kBefore)
                << c.call;
        }
    }
    // SetCapture reports nothing either: the capture goes to no window.
    HWND live = make(cls, WS_VISIBLE, 0, 26, 10, 10);
    SetCapture(live);
    SetLastError(kBefore);
    // The result names the previous holder, so live must have the capture first. The dead handle
    // does not leave it there: the capture is dropped.
    EXPECT_EQ(SetCapture(gone), live);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetLastError(), kBefore);
}

} // namespace
