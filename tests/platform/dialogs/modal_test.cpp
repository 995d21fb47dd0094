// Modal dialogs on a user-interface thread of their own, watched and driven from the test's
// thread: the owner is disabled, sent messages are served, EndDialog and WM_QUIT end the loop.
#include "dialog_fixture.h"

#include <aygshell.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace dialog_test;
using namespace std::chrono_literals;

namespace {

constexpr WORD kEdit = 10;
constexpr auto kLimit = 10s;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A user-interface thread: an owner window with a text line (as the main window has), one
// modal dialog over it, then the thread's own message loop until WM_QUIT. With close_after,
// the owner is destroyed once the dialog is over, which posts the WM_QUIT.
class UiThread {
  public:
    UiThread(const DialogSpec& spec, Recorder& rec, bool close_after)
        : tmpl_(TemplateBuilder::build(spec)), close_after_(close_after) {
        auto init = rec.hook;
        rec.hook = [this, init](HWND dlg, UINT msg, WPARAM wp, LPARAM lp) -> INT_PTR {
            if (msg == WM_INITDIALOG) {
                std::lock_guard<std::mutex> lock(mutex_);
                dialog_ = dlg;
                cv_.notify_all();
            }
            return init ? init(dlg, msg, wp, lp) : FALSE;
        };
        done_ = finished_.get_future();
        thread_ = std::thread([this, &rec] { run(rec); });
    }
    ~UiThread() {
        if (thread_.joinable()) {
            if (done_.wait_for(kLimit) == std::future_status::ready)
                thread_.join();
            else
                thread_.detach(); // already reported by finished()
        }
    }

    // The dialog, once its modal loop runs; null if it did not come within the limit.
    HWND dialog() {
        HWND dlg;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, kLimit, [this] { return dialog_ != nullptr; });
            dlg = dialog_;
        }
        // Answered only once the thread waits for messages: in the dialog's loop, after
        // WM_INITDIALOG has returned and the dialog is shown.
        if (dlg) SendMessageW(dlg, WM_NULL, 0, 0);
        return dlg;
    }
    HWND owner() const { return owner_; }
    HWND line() const { return line_; }

    // Whether the thread ended within the limit (its loop saw WM_QUIT).
    bool finished() { return done_.wait_for(kLimit) == std::future_status::ready; }

    INT_PTR result = 0;
    bool owner_enabled_after = false;
    bool owner_active_after = false;
    int quit_code = -1;

  private:
    void run(Recorder& rec) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"DialogTestOwner";
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, u"DialogTestOwner", u"Owner", WS_VISIBLE, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 nullptr, nullptr);
        line_ = CreateWindowExW(0, u"static", u"", WS_CHILD | WS_VISIBLE | SS_CENTER, 20, 220, 200,
                                20, owner_, reinterpret_cast<HMENU>(109), nullptr, nullptr);
        result = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl_.data()),
                                         owner_, RecordingProc, reinterpret_cast<LPARAM>(&rec));
        owner_enabled_after = IsWindowEnabled(owner_);
        owner_active_after = GetActiveWindow() == owner_;
        if (close_after_) DestroyWindow(owner_);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        quit_code = static_cast<int>(msg.wParam);
        if (IsWindow(owner_)) DestroyWindow(owner_);
        finished_.set_value();
    }

    std::vector<DWORD> tmpl_;
    bool close_after_;
    std::mutex mutex_;
    std::condition_variable cv_;
    HWND dialog_ = nullptr;
    HWND owner_ = nullptr;
    HWND line_ = nullptr;
    std::promise<void> finished_;
    std::future<void> done_;
    std::thread thread_;
};

DialogSpec small_dialog() {
    DialogSpec d;
    d.items = {Edit(kEdit, 4, 4, 22, 14)};
    return d;
}

// The dialog's procedure ends it on WM_APP (result wParam) and posts WM_QUIT on WM_APP + 1.
INT_PTR CALLBACK EndsOnRequest(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_APP) return EndDialog(dlg, static_cast<INT_PTR>(wp));
    if (msg == WM_APP + 1) {
        PostQuitMessage(static_cast<int>(wp));
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK) return EndDialog(dlg, IDOK);
    return FALSE;
}

TEST(ModalDialog, DisablesTheOwnerAndServesOtherThreadsWhileItRuns) {
    Recorder rec;
    rec.hook = EndsOnRequest;
    UiThread ui(small_dialog(), rec, true);
    HWND dlg = ui.dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(IsWindowEnabled(ui.owner()));
    EXPECT_EQ(GetActiveWindow(), dlg);
    // What the reader thread does to the main window while the dialog is open.
    EXPECT_TRUE(SetWindowTextW(ui.line(), u"(12,34)"));
    WCHAR buf[32];
    EXPECT_EQ(GetWindowTextW(ui.line(), buf, 32), 7);
    EXPECT_EQ(std::u16string(buf), u"(12,34)");
    EXPECT_TRUE(InvalidateRect(ui.owner(), nullptr, FALSE));
    // And to the dialog's own controls.
    EXPECT_TRUE(SetWindowTextW(GetDlgItem(dlg, kEdit), u"1B"));
    EXPECT_EQ(GetDlgItemTextW(dlg, kEdit, buf, 32), 2u);

    SendMessageW(dlg, WM_APP, 77, 0); // EndDialog from within a message sent across threads
    ASSERT_TRUE(ui.finished());
    EXPECT_EQ(ui.result, 77);
    EXPECT_TRUE(ui.owner_enabled_after);
    EXPECT_TRUE(ui.owner_active_after);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(ui.quit_code, 0);
}

TEST(ModalDialog, AQuitMessageEndsItAndReachesTheOuterLoop) {
    Recorder rec;
    rec.hook = EndsOnRequest;
    UiThread ui(small_dialog(), rec, false);
    HWND dlg = ui.dialog();
    ASSERT_NE(dlg, nullptr);
    SendMessageW(dlg, WM_APP + 1, 5, 0);
    ASSERT_TRUE(ui.finished());
    EXPECT_EQ(ui.quit_code, 5);
    EXPECT_EQ(ui.result, 0);
    EXPECT_TRUE(ui.owner_enabled_after);
    EXPECT_FALSE(IsWindow(dlg));
}

TEST(ModalDialog, TheBarsOkButtonEndsADialogThatAskedForIt) {
    Recorder rec;
    rec.hook = [](HWND dlg, UINT msg, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            SHINITDLGINFO info{SHIDIM_FLAGS, dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
            SHInitDialog(&info);
        }
        return EndsOnRequest(dlg, msg, wp, lp);
    };
    UiThread ui(small_dialog(), rec, true);
    HWND dlg = ui.dialog();
    ASSERT_NE(dlg, nullptr);
    // Taps come in from this thread, as from the display's own thread.
    int x = (platform::kNavOkRect.left + platform::kNavOkRect.right) / 2;
    int y = (platform::kNavOkRect.top + platform::kNavOkRect.bottom) / 2;
    platform::inject_pointer(x, y, true);
    platform::inject_pointer(x, y, false);
    ASSERT_TRUE(ui.finished());
    EXPECT_EQ(ui.result, IDOK);
}

} // namespace
