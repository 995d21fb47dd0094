// Messages: the order a message wait returns them in, SendMessageW across threads (served
// by GetMessageW, nested loops and other senders; never stuck on a dead window or thread),
// posting, quitting, and the queue's bound.
#include "user_fixture.h"

#include "support/automation.h"
#include "user/input_events.h"

#include <atomic>
#include <future>
#include <thread>

using namespace user_test;
namespace at = platform::testing;

namespace {

using MessageTest = UserTest;

constexpr std::int64_t kLimit_ms = 10000;

// A message sent from another thread, whose result arrives through a future.
std::future<LRESULT> send_from_thread(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    return std::async(std::launch::async, [=] { return SendMessageW(h, msg, wp, lp); });
}

bool ready(std::future<LRESULT>& f, int ms = 0) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

TEST_F(MessageTest, WaitReturnsPostedThenInputThenPaintThenTimer) {
    TestClass cls;
    HWND h = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    drain_queue();
    DWORD start = GetTickCount();
    SetTimer(h, 7, 10, nullptr);
    ASSERT_TRUE(at::wait_for([&] { return GetTickCount() - start > 10; }, kLimit_ms)) << "due";
    InvalidateRect(h, nullptr, FALSE);
    platform::inject_key(VK_RETURN, true); // h has the focus
    PostMessageW(h, WM_USER + 1, 0, 0);
    PostMessageW(h, WM_USER + 2, 0, 0);
    // A message sent meanwhile is handled before any of them comes out.
    auto sent = send_from_thread(h, WM_USER + 9);
    ASSERT_TRUE(at::wait_for([&] { return pending_sends(h) == 1; }, kLimit_ms));

    std::vector<UINT> order;
    MSG m;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
        order.push_back(m.message);
        DispatchMessageW(&m); // WM_PAINT validates through DefWindowProcW
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
    EXPECT_EQ(log().messages({WM_USER + 9, WM_USER + 1}),
              (std::vector<UINT>{WM_USER + 9, WM_USER + 1}));
    EXPECT_EQ(sent.get(), 0);
    KillTimer(h, 7);
    platform::inject_key(VK_RETURN, false);
}

TEST_F(MessageTest, FiltersPickByWindowAndRange) {
    TestClass cls;
    HWND a = make(cls, 0, 0, 0, 10, 10);
    HWND b = make(cls, 0, 0, 0, 10, 10);
    drain_queue();
    PostMessageW(a, WM_USER + 1, 0, 0);
    PostMessageW(b, WM_USER + 2, 0, 0);
    PostMessageW(a, WM_USER + 3, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1)) << "PM_NOREMOVE left it";
    EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(0x8), 0, 0), -1) << "not a window";
}

TEST_F(MessageTest, QuitEndsTheLoopWithItsCode) {
    PostQuitMessage(3);
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "taken once";
}

TEST_F(MessageTest, PostedMessagesAreBounded) {
    TestClass cls;
    HWND h = make(cls, 0, 0, 0, 10, 10);
    int accepted = 0;
    while (accepted < 20000 && PostMessageW(h, WM_USER, accepted, 0))
        ++accepted;
    EXPECT_EQ(accepted, 10000);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    // Nothing accepted was lost, in order.
    MSG m;
    for (int i = 0; i < accepted; ++i) {
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        ASSERT_EQ(m.wParam, static_cast<WPARAM>(i));
    }
    EXPECT_TRUE(PostMessageW(h, WM_USER, 0, 0)) << "room again";
}

// The owner thread of the window runs the loop; the test thread sends.
TEST_F(MessageTest, SendFromAnotherThreadIsServedByGetMessage) {
    TestClass cls;
    at::UiThread ui;
    HWND h = nullptr;
    ui.call([&] {
        h = CreateWindowExW(0, cls.name(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    });
    ASSERT_NE(h, nullptr);
    handler() = [](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& r) {
        if (msg != WM_USER) return false;
        r = static_cast<LRESULT>(wp * 2);
        return true;
    };
    EXPECT_EQ(SendMessageW(h, WM_USER, 21, 0), 42);
    auto entries = log().all();
    auto it =
        std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.msg == WM_USER; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->thread, ui.thread_id()) << "the owner thread ran the procedure";
    // SetWindowTextW from here waits until the owner has handled it.
    EXPECT_TRUE(SetWindowTextW(h, u"(0,0)"));
    EXPECT_EQ(at::window_text(h), u"(0,0)");
    ui.call([&] { DestroyWindow(h); });
}

TEST_F(MessageTest, SendIsServedInsideANestedLoopAndBySendersWaiting) {
    TestClass cls;
    at::UiThread ui;
    HWND h = nullptr;
    std::atomic<bool> in_modal{false}, leave{false};
    ui.call([&] {
        h = CreateWindowExW(0, cls.name(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    });
    // A modal loop of PeekMessageW and WaitMessage, as a dialog runs.
    ui.post([&] {
        in_modal = true;
        MSG m;
        while (!leave) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            if (!leave) WaitMessage();
        }
        in_modal = false;
    });
    ASSERT_TRUE(at::wait_for([&] { return in_modal.load(); }, kLimit_ms));
    handler() = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg == WM_USER) {
            r = 5;
            return true;
        }
        if (msg == WM_USER + 1) {
            leave = true;
            return true;
        }
        return false;
    };
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 5);

    // The owner sends back to the test thread's window while the test thread waits for it.
    HWND mine = make(cls, 0, 0, 0, 10, 10);
    handler() = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg == WM_USER + 2 && w == h) {
            r = SendMessageW(mine, WM_USER + 3, 0, 0) + 1;
            return true;
        }
        if (msg == WM_USER + 3) {
            r = 10;
            return true;
        }
        if (msg == WM_USER + 1) {
            leave = true;
            return true;
        }
        return false;
    };
    EXPECT_EQ(SendMessageW(h, WM_USER + 2, 0, 0), 11);
    SendMessageW(h, WM_USER + 1, 0, 0);
    ASSERT_TRUE(at::wait_for([&] { return !in_modal.load(); }, kLimit_ms));
    ui.call([&] { DestroyWindow(h); });
}

TEST_F(MessageTest, SendFailsAtOnceWhenTheWindowOrItsThreadIsGone) {
    TestClass cls;
    HWND h = nullptr;
    {
        at::UiThread ui;
        ui.call([&] {
            h = CreateWindowExW(0, cls.name(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        });
        // A message waiting for the owner when its thread ends is released with 0.
        handler() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
            if (msg != WM_USER) return false;
            r = 1;
            return true;
        };
        ui.post([] {
            PostQuitMessage(0); // leaves the loop without looking at anything sent
        });
    }
    EXPECT_FALSE(IsWindow(h)) << "the windows of an ended thread are gone";
    auto f = send_from_thread(h, WM_USER);
    ASSERT_TRUE(ready(f, 10000));
    EXPECT_EQ(f.get(), 0);

    // A thread that is alive but stuck elsewhere: a send to a window it destroys is released.
    at::UiThread ui;
    HWND w = nullptr;
    ui.call([&] {
        w = CreateWindowExW(0, cls.name(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    });
    std::promise<void> go;
    auto go_f = go.get_future().share();
    std::atomic<bool> blocked{false};
    ui.post([&, go_f] {
        blocked = true;
        go_f.wait(); // not a message wait: nothing is served here
        DestroyWindow(w);
    });
    ASSERT_TRUE(at::wait_for([&] { return blocked.load(); }, kLimit_ms));
    auto pending = send_from_thread(w, WM_USER);
    ASSERT_TRUE(at::wait_for([&] { return pending_sends(w) == 1; }, kLimit_ms));
    go.set_value();
    ASSERT_TRUE(ready(pending, 10000));
    EXPECT_EQ(pending.get(), 0);
}

TEST_F(MessageTest, PendingSendEndsWhenTheOwnerThreadEnds) {
    TestClass cls;
    HWND h = nullptr;
    std::promise<HWND> made;
    std::promise<void> go;
    // The owner makes its window and ends without ever waiting for messages.
    std::thread owner([&] {
        made.set_value(CreateWindowExW(0, cls.name(), u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                       nullptr, nullptr));
        go.get_future().wait();
    });
    h = made.get_future().get();
    ASSERT_NE(h, nullptr);
    auto pending = send_from_thread(h, WM_USER);
    ASSERT_TRUE(at::wait_for([&] { return pending_sends(h) == 1; }, kLimit_ms));
    go.set_value();
    owner.join();
    ASSERT_TRUE(ready(pending, 10000));
    EXPECT_EQ(pending.get(), 0);
    EXPECT_EQ(log().count(WM_USER), 0) << "never handled";
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(MessageTest, TranslateMessageGivesCharactersForControlKeys) {
    TestClass cls;
    HWND h = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    drain_queue();
    log().clear();
    platform::inject_key(VK_BACK, true);
    platform::inject_key(VK_BACK, false);
    platform::inject_key('A', true);
    platform::inject_char(u'a');
    platform::inject_key('A', false);
    pump();
    std::vector<Logged> chars;
    for (auto& e : log().all())
        if (e.msg == WM_CHAR) chars.push_back(e);
    ASSERT_EQ(chars.size(), 2u) << "backspace's character from TranslateMessage, 'a' as typed";
    EXPECT_EQ(chars[0].wp, static_cast<WPARAM>(8));
    EXPECT_EQ(chars[1].wp, static_cast<WPARAM>(u'a'));
    EXPECT_EQ(chars[0].hwnd, h);
    std::vector<UINT> keys = log().messages({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    EXPECT_EQ(keys,
              (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
}

TEST_F(MessageTest, ReplyMessageReleasesTheSenderEarly) {
    TestClass cls;
    at::UiThread ui;
    HWND h = nullptr;
    ui.call([&] {
        h = CreateWindowExW(0, cls.name(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    });
    std::promise<void> finish;
    auto finish_f = finish.get_future().share();
    handler() = [finish_f](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_USER) return false;
        EXPECT_TRUE(InSendMessage());
        ReplyMessage(77);
        finish_f.wait(); // still inside the procedure
        r = 1;
        return true;
    };
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 77);
    finish.set_value();
    ui.call([&] { DestroyWindow(h); });
}

// The built-in static and button keep the text they are given and redraw when it changed. The
// text they show already is set without a word to their thread (which may be busy: the caller
// does not wait for it) and without a repaint; a new text still goes to the owner thread.
TEST_F(MessageTest, TheTextAControlShowsAlreadyIsSetWithoutWaitingOrRepainting) {
    TestClass cls;
    at::UiThread ui;
    HWND parent = nullptr, label = nullptr, button = nullptr;
    ui.call([&] {
        parent = CreateWindowExW(0, cls.name(), u"", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT,
                                 0, nullptr, nullptr, nullptr, nullptr);
        label = CreateWindowExW(0, u"static", u"(0,0)", WS_CHILD | WS_VISIBLE | SS_CENTER, 20,
                                220, 200, 20, parent, nullptr, nullptr, nullptr);
        button = CreateWindowExW(0, u"button", u"OK", WS_CHILD | WS_VISIBLE, 20, 180, 60, 20,
                                 parent, nullptr, nullptr, nullptr);
    });
    ASSERT_TRUE(label && button);
    ASSERT_TRUE(at::wait_idle(kLimit_ms)) << "everything painted";

    // The owner thread is busy until released.
    std::promise<void> busy, release;
    auto released = release.get_future().share();
    ui.post([&busy, released] {
        busy.set_value();
        released.wait();
    });
    busy.get_future().wait();
    for (auto [control, text] : {std::pair{label, u"(0,0)"}, std::pair{button, u"OK"}}) {
        auto set = std::async(std::launch::async, [control, text] {
            return SetWindowTextW(control, text);
        });
        ASSERT_EQ(set.wait_for(std::chrono::milliseconds(kLimit_ms)), std::future_status::ready)
            << "the caller does not wait for the busy owner";
        EXPECT_EQ(set.get(), TRUE);
        EXPECT_EQ(at::window_text(control), text);
        EXPECT_FALSE(GetUpdateRect(control, nullptr, FALSE)) << "no repaint";
    }
    // A new text is the owner's to handle: it waits until the owner is free again.
    auto set = std::async(std::launch::async, [label] { return SetWindowTextW(label, u"(40,0)"); });
    EXPECT_NE(set.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    EXPECT_EQ(at::window_text(label), u"(0,0)");
    release.set_value();
    ASSERT_EQ(set.wait_for(std::chrono::milliseconds(kLimit_ms)), std::future_status::ready);
    EXPECT_EQ(set.get(), TRUE);
    EXPECT_EQ(at::window_text(label), u"(40,0)");
    ui.call([&] { DestroyWindow(parent); });
}

// A procedure put in front of the static's still gets every WM_SETTEXT, the same text too; the
// static underneath redraws only for a new text.
WNDPROC static_underneath = nullptr;
LRESULT CALLBACK InFrontOfTheStatic(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    log().add({h, msg, wp, lp, GetCurrentThreadId()});
    return CallWindowProcW(static_underneath, h, msg, wp, lp);
}

TEST_F(MessageTest, AStaticWithAProcedureInFrontGetsEveryTextAndRedrawsForANewOne) {
    TestClass cls;
    HWND parent = make(cls, WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    HWND label = CreateWindowExW(0, u"static", u"(0,0)", WS_CHILD | WS_VISIBLE, 20, 220, 200, 20,
                                 parent, nullptr, nullptr, nullptr);
    ASSERT_NE(label, nullptr);
    static_underneath = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(InFrontOfTheStatic)));
    ASSERT_NE(static_underneath, nullptr);
    struct {
        const char16_t* text;
        bool redraws;
    } cases[] = {{u"(0,0)", false}, {u"(40,0)", true}, {u"(40,0)", false}, {u"", true}};
    for (auto c : cases) {
        ValidateRect(label, nullptr);
        log().clear();
        EXPECT_TRUE(SetWindowTextW(label, c.text));
        std::string shown(c.text, c.text + std::u16string(c.text).size()); // ASCII
        EXPECT_EQ(log().count(WM_SETTEXT, label), 1) << shown;
        EXPECT_EQ(at::window_text(label), c.text);
        EXPECT_EQ(GetUpdateRect(label, nullptr, FALSE) != FALSE, c.redraws) << shown;
    }
}

} // namespace
