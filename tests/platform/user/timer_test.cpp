// Timers on the virtual clock: exact times, order, coalescing, restart, kill, callbacks.
#include "user_fixture.h"

#include "support/automation.h"

using namespace user_test;
namespace at = platform::testing;

namespace {

// Timer expirations are collected as pairs of time and id, and the tests compare them with the
// exact ticks they expect. The window's handler runs on a UI thread, stamps each WM_TIMER with
// GetTickCount and appends it to a list under a mutex, while the test thread polls copies of that
// list. Timers are set through ui_->call, so they belong to the thread that owns the window and
// runs its loop. The callback test uses a timer without a window and a list of its own.
struct Tick {
    DWORD ms;
    UINT_PTR id;
    bool operator==(const Tick&) const = default;
};

std::mutex ticks_mutex;
std::vector<Tick> ticks;

std::vector<Tick> ticks_so_far() {
    std::lock_guard<std::mutex> g(ticks_mutex);
    return ticks;
}

void record_tick(UINT_PTR id) {
    std::lock_guard<std::mutex> g(ticks_mutex);
    ticks.push_back({GetTickCount(), id});
}

// A user-interface thread with one logging window, on a virtual clock starting at 0.
class TimerTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        ticks.clear();
        handler() = [](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT&) {
            if (msg == WM_TIMER) record_tick(wp);
            return false;
        };
        ui_ = std::make_unique<at::UiThread>();
        ui_->call([this] {
            window_ = CreateWindowExW(0, cls_.name(), u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        });
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // DestroyWindow works only on the thread that owns the window, so this has to come before
        // that thread is given up.
        ui_->call([this] { DestroyWindow(window_); });
        ui_.reset();
        UserTest::TearDown();
    }
    bool wait_ticks(std::size_t n, std::int64_t limit_ms = 20000) {
        return at::wait_for([n] { return ticks_so_far().size() >= n; }, limit_ms);
    }

    // Declared before use_ and ui_, so it is destroyed after both of them.
    platform::VirtualClock clock_;
    platform::ScopedClock use_{clock_};
    TestClass cls_;
    std::unique_ptr<at::UiThread> ui_;
    HWND window_ = nullptr;
};

TEST_F(TimerTest, FiresAtExactlyItsPeriod) {
    ui_->call([this] { SetTimer(window_, 1, 2000, nullptr); });
    ASSERT_TRUE(wait_ticks(3));
    auto t = ticks_so_far();
    // More ticks may have arrived since the wait ended; only the first three are compared.
    t.resize(3);
    EXPECT_EQ(t, (std::vector<Tick>{{2000, 1}, {4000, 1}, {6000, 1}}));
}

TEST_F(TimerTest, FireInOrderOfTheirDeadlines) {
    ui_->call([this] {
        // Deadlines meet at 300 (timer 3 and the third tick of 1) and at 500 (the fifth of 1 and
        // the second of 2), so the order of these calls decides the expected list.
        SetTimer(window_, 3, 300, nullptr);
        SetTimer(window_, 1, 100, nullptr);
        SetTimer(window_, 2, 250, nullptr);
    });
    ASSERT_TRUE(wait_ticks(8));
    auto t = ticks_so_far();
    t.resize(8);
    // Ties go by the order the timers were made or last set.
    EXPECT_EQ(t,
              (std::vector<Tick>{
                  {100, 1}, {200, 1}, {250, 2}, {300, 3}, {300, 1}, {400, 1}, {500, 1}, {500, 2}}));
}

TEST_F(TimerTest, ALateTimerTicksOnceAndKeepsItsPeriodFromThen) {
    ui_->call([this] {
        SetTimer(window_, 1, 100, nullptr);
        Sleep(1000); // busy: ten periods go by
    });
    ASSERT_TRUE(wait_ticks(2));
    auto t = ticks_so_far();
    t.resize(2);
    EXPECT_EQ(t, (std::vector<Tick>{{1000, 1}, {1100, 1}}));
}

TEST_F(TimerTest, SettingAgainRestartsIt) {
    ui_->call([this] {
        SetTimer(window_, 1, 500, nullptr);
        Sleep(300);
        // The same window and id replace the running timer: it is due at 300 + 500 = 800, no
        // longer at 500.
        SetTimer(window_, 1, 500, nullptr);
    });
    ASSERT_TRUE(wait_ticks(1));
    EXPECT_EQ(ticks_so_far().front(), (Tick{800, 1}));
}

TEST_F(TimerTest, KilledTimersAndTimersOfDestroyedWindowsStop) {
    handler() = [this](HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT&) {
        if (msg != WM_TIMER) return false;
        record_tick(wp);
        if (wp == 1) KillTimer(h, 1);
        if (wp == 2) DestroyWindow(h);
        return true;
    };
    ui_->call([this] { SetTimer(window_, 1, 100, nullptr); });
    ASSERT_TRUE(wait_ticks(1));
    // This wait is expected to run out. The list is never cleared in between, so the second
    // timer's tick below is number 2.
    EXPECT_FALSE(wait_ticks(2, 1000)) << "killed after its first tick";

    HWND other = nullptr;
    ui_->call([&] {
        other = CreateWindowExW(0, cls_.name(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        SetTimer(other, 2, 100, nullptr);
    });
    ASSERT_TRUE(wait_ticks(2));
    EXPECT_FALSE(wait_ticks(3, 1000)) << "its window is gone";
    BOOL killed = TRUE;
    ui_->call([&] { killed = KillTimer(other, 2); });
    EXPECT_FALSE(killed);
}

TEST_F(TimerTest, CallbacksRunFromDispatch) {
    // Static, because a timer callback is a plain function pointer and its lambda cannot capture.
    static std::vector<DWORD> calls;
    calls.clear();
    UINT_PTR id = 0;
    ui_->call([&] {
        id = SetTimer(nullptr, 0, 50, [](HWND hwnd, UINT msg, UINT_PTR, DWORD time) {
            EXPECT_EQ(hwnd, nullptr);
            EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
            calls.push_back(time);
        });
    });
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(at::wait_for(
        [&] {
            bool done = false;
            // The list has no mutex; it is read on the thread that runs the callback.
            ui_->call([&] { done = calls.size() >= 2; });
            return done;
        },
        5000));
    ui_->call([&] {
        EXPECT_EQ(calls[0], 50u);
        EXPECT_EQ(calls[1], 100u);
        EXPECT_TRUE(KillTimer(nullptr, id));
    });
}

} // namespace
