// Painting: invalidation from any thread, BeginPaint/EndPaint, erasing, children, and what
// the composed screen shows (windows in z-order, the navigation bar and its "ok" button).
#include "user_fixture.h"

#include "kernel/backends.h"
#include "support/automation.h"
#include "user/display_backend.h"
#include "user/screen.h"

#include <future>
#include <utility>
#include <thread>

using namespace user_test;
namespace at = platform::testing;

namespace {

constexpr std::int64_t kLimit_ms = 10000;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct PaintSeen {
    HWND hwnd;
    RECT rc;
    BOOL erase_left;
};
std::mutex paints_mutex;
std::vector<PaintSeen> paints;
std::vector<PaintSeen> paints_so_far() {
    std::lock_guard<std::mutex> g(paints_mutex);
    return paints;
}

// Windows whose paint fills what is invalid with the colour in their user data.
LRESULT CALLBACK FillingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    log().add({h, msg, wp, lp, GetCurrentThreadId()});
    if (msg != WM_PAINT) return DefWindowProcW(h, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    {
        std::lock_guard<std::mutex> g(paints_mutex);
        paints.push_back({h, ps.rcPaint, ps.fErase});
    }
    HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWL_USERDATA)));
    RECT all;
    GetClientRect(h, &all);
    FillRect(dc, &all, b); // the DC keeps it inside the invalid area
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
}

// A display that records what it is given to present; `shows` says whether it shows frames
// (a window) or not (headless).
class RecordingDisplay final : public platform::DisplayBackend {
  public:
    explicit RecordingDisplay(bool shows) : shows_(shows) {}
    void present(const platform::Surface&, const RECT& changed) override {
        std::lock_guard<std::mutex> g(m_);
        presented_.push_back(changed);
    }
    void set_title(const std::u16string&) override {}
    void set_icon(const platform::Surface&) override {}
    bool bring_to_front(bool) override { return false; }
    bool shows_frames() const override { return shows_; }
    std::vector<RECT> take() {
        std::lock_guard<std::mutex> g(m_);
        return std::exchange(presented_, {});
    }

  private:
    const bool shows_;
    std::mutex m_;
    std::vector<RECT> presented_;
};
using ScopedDisplay = platform::ScopedBackend<platform::DisplayBackend, &platform::Backends::display>;

std::string text_of(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}
std::vector<std::string> texts_of(const std::vector<RECT>& rects) {
    std::vector<std::string> out;
    for (const RECT& r : rects)
        out.push_back(text_of(r));
    return out;
}

class PaintTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        std::lock_guard<std::mutex> g(paints_mutex);
        paints.clear();
    }
    HWND filled(DWORD style, int x, int y, int w, int h, COLORREF colour, HWND parent = nullptr,
                int id = 0) {
        HWND hwnd = make(cls_, style, x, y, w, h, parent, id);
        SetWindowLongPtrW(hwnd, GWL_USERDATA, static_cast<LONG_PTR>(colour));
        return hwnd;
    }
    TestClass cls_{0, 0, FillingProc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))};
};

TEST_F(PaintTest, InvalidationsFromAnotherThreadGiveOnePaint) {
    at::UiThread ui;
    HWND h = nullptr;
    ui.call([&] { h = filled(WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, kRed); });
    ASSERT_TRUE(at::wait_idle(kLimit_ms));
    log().clear();
    {
        std::lock_guard<std::mutex> g(paints_mutex);
        paints.clear();
    }

    // One invalidation while the owner waits for messages: it wakes and paints once.
    RECT one{0, 0, 240, 218};
    std::thread([&] { InvalidateRect(h, &one, FALSE); }).join();
    ASSERT_TRUE(at::wait_idle(kLimit_ms));
    EXPECT_EQ(log().count(WM_PAINT, h), 1);
    EXPECT_EQ(log().count(WM_ERASEBKGND, h), 0) << "no erase was asked";

    // Many while the owner is busy: they add up into one paint of their bounds.
    std::promise<void> go;
    auto go_f = go.get_future().share();
    ui.post([go_f] { go_f.wait(); });
    std::thread a([&] {
        for (int i = 0; i < 50; ++i) {
            RECT r{i, 10, i + 5, 20};
            InvalidateRect(h, &r, FALSE);
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i) {
            RECT r{100, 100 + i, 110, 105 + i};
            InvalidateRect(h, &r, FALSE);
        }
    });
    a.join();
    b.join();
    go.set_value();
    ASSERT_TRUE(at::wait_idle(kLimit_ms));
    EXPECT_EQ(log().count(WM_PAINT, h), 2);
    auto seen = paints_so_far();
    ASSERT_EQ(seen.size(), 2u);
    RECT bounds{0, 10, 110, 154};
    EXPECT_TRUE(EqualRect(&seen[1].rc, &bounds));
    ui.call([&] { DestroyWindow(h); });
}

TEST_F(PaintTest, BeginPaintErasesWhenAskedAndValidates) {
    HWND h = filled(WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, kRed);
    drain_queue();
    log().clear();
    RECT r{10, 10, 20, 20};
    InvalidateRect(h, &r, TRUE);
    pump();
    EXPECT_EQ(log().messages({WM_PAINT, WM_ERASEBKGND}),
              (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    auto seen = paints_so_far();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(EqualRect(&seen[0].rc, &r));
    EXPECT_FALSE(seen[0].erase_left) << "the class brush erased it";
    RECT u;
    EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));
    EXPECT_TRUE(IsRectEmpty(&u));

    // Validated before the loop sees it: no paint at all.
    InvalidateRect(h, nullptr, FALSE);
    ValidateRect(h, nullptr);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // Part of it validated: what is left gets painted.
    InvalidateRect(h, nullptr, FALSE);
    RECT top_half{0, 0, 240, 147};
    ValidateRect(h, &top_half);
    ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
    EXPECT_EQ(u.top, 147);
    EXPECT_EQ(u.bottom, 294);
}

TEST_F(PaintTest, APaintWithNothingInvalidDrawsNothing) {
    HWND h = filled(WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, kRed);
    pump();
    auto before = at::read_screen();
    ASSERT_EQ(before.rgb(120, 150), kRed);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(IsRectEmpty(&ps.rcPaint));
    RECT all{0, 0, 240, 294};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(h, &ps);
    auto after = at::read_screen();
    EXPECT_EQ(after.pixels, before.pixels);
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnceParentFirst) {
    HWND top = filled(WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, kRed);
    HWND child = filled(WS_CHILD | WS_VISIBLE, 20, 220, 200, 20, kBlue, top, 109);
    drain_queue();
    log().clear();
    InvalidateRect(top, nullptr, TRUE);
    UpdateWindow(top);
    EXPECT_EQ(log().messages({WM_PAINT}), (std::vector<UINT>{WM_PAINT, WM_PAINT}));
    auto seen = paints_so_far();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hwnd, top) << "the parent's invalidation covers its children";
    EXPECT_EQ(seen[1].hwnd, child);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "nothing left";

    // With WS_CLIPCHILDREN the children keep their pixels and are left alone.
    SetWindowLongW(top, GWL_STYLE, GetWindowLongW(top, GWL_STYLE) | WS_CLIPCHILDREN);
    log().clear();
    InvalidateRect(top, nullptr, FALSE);
    UpdateWindow(top);
    EXPECT_EQ(log().count(WM_PAINT, child), 0);
}

TEST_F(PaintTest, TheScreenShowsWindowsInZOrderUnderTheNavigationBar) {
    HWND back = filled(WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, kRed);
    SetWindowTextW(back, u"ce_corvane");
    HWND child = filled(WS_CHILD | WS_VISIBLE, 20, 220, 200, 20, kBlue, back, 105);
    pump();
    auto s = at::read_screen();
    ASSERT_EQ(s.width, 240);
    ASSERT_EQ(s.height, 320);
    EXPECT_EQ(s.rgb(5, 30), kRed);
    EXPECT_EQ(s.rgb(25, 26 + 225), kBlue) << "the child, at its place in the parent";
    EXPECT_EQ(s.rgb(15, 26 + 225), kRed);
    // The navigation bar: its own colour, the title in white at the left.
    COLORREF bar = s.rgb(239, 0);
    EXPECT_NE(bar, kRed);
    int white_left = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 120; ++x)
            white_left += s.rgb(x, y) == kWhite;
    EXPECT_GT(white_left, 20) << "the title's letters";

    // A window in front covers what it overlaps; hiding it shows the other again.
    HWND front = filled(WS_VISIBLE, 0, 100, 240, 50, kBlue);
    pump();
    s = at::read_screen();
    EXPECT_EQ(s.rgb(5, 120), kBlue);
    EXPECT_EQ(s.rgb(5, 30), kRed);
    ShowWindow(front, SW_HIDE);
    pump();
    EXPECT_EQ(at::read_screen().rgb(5, 120), kRed);

    // Hiding the child exposes the parent under it.
    ShowWindow(child, SW_HIDE);
    pump();
    EXPECT_EQ(at::read_screen().rgb(25, 26 + 225), kRed);
}

TEST_F(PaintTest, TheOkButtonOfTheNavigationBarSendsIdok) {
    HWND h = filled(WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, kRed);
    pump();
    auto plain = at::read_screen();
    platform::set_nav_ok_button(h, true);
    auto with_ok = at::read_screen();
    int changed = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 200; x < 240; ++x)
            changed += plain.rgb(x, y) != with_ok.rgb(x, y);
    EXPECT_GT(changed, 20) << "the button is drawn";
    for (int y = 26; y < 320; ++y)
        ASSERT_EQ(plain.rgb(100, y), with_ok.rgb(100, y));

    log().clear();
    at::tap(100, 13); // on the bar, not on the button
    pump();
    EXPECT_EQ(log().count(WM_COMMAND, h), 0);
    at::tap((platform::kNavOkRect.left + platform::kNavOkRect.right) / 2, 13);
    pump();
    auto all = log().all();
    auto it = std::find_if(all.begin(), all.end(), [](auto& e) { return e.msg == WM_COMMAND; });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->wp, MAKEWPARAM(IDOK, BN_CLICKED));
    EXPECT_EQ(log().count(WM_LBUTTONDOWN), 0) << "the bar's taps reach no window";

    platform::set_nav_ok_button(h, false);
    log().clear();
    at::tap((platform::kNavOkRect.left + platform::kNavOkRect.right) / 2, 13);
    pump();
    EXPECT_EQ(log().count(WM_COMMAND, h), 0);
}

// Two small invalidations give one paint of their bounding rectangle; only that is drawn, and
// only that part of the screen is composed again and presented.
TEST_F(PaintTest, ARepaintDrawsAndPresentsTheUnionOfWhatWasInvalidatedAndNoMore) {
    RecordingDisplay display(true);
    ScopedDisplay use(&display);
    HWND h = filled(WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, kRed);
    pump();
    ASSERT_FALSE(display.take().empty()) << "the first paint is presented";
    {
        std::lock_guard<std::mutex> g(paints_mutex);
        paints.clear();
    }
    SetWindowLongPtrW(h, GWL_USERDATA, static_cast<LONG_PTR>(kBlue));
    RECT a{10, 10, 30, 30}, b{50, 40, 70, 60};
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, FALSE);
    pump();
    auto seen = paints_so_far();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(text_of(seen[0].rc), "{10,10,70,60}");
    // The window starts below the navigation bar: 26 rows down on the screen.
    EXPECT_EQ(texts_of(display.take()), std::vector<std::string>{"{10,36,70,86}"});
    auto s = at::read_screen();
    struct {
        int x, y;
        COLORREF want;
    } points[] = {{10, 36, kBlue},  {69, 85, kBlue}, {40, 60, kBlue}, // the union, between a and b too
                  {9, 36, kRed},    {70, 60, kRed},  {40, 35, kRed},   {40, 86, kRed},
                  {200, 200, kRed}};
    for (auto p : points)
        EXPECT_EQ(s.rgb(p.x, p.y), p.want) << p.x << "," << p.y;
    EXPECT_TRUE(display.take().empty()) << "reading the screen changed nothing to present";

    // A paint with nothing invalid draws nothing: nothing is composed or presented.
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    pump();
    EXPECT_TRUE(display.take().empty());
}

// Headless, nobody looks at the screen between reads: the message loop composes nothing, and
// a read still shows every finished paint.
TEST_F(PaintTest, HeadlessTheScreenIsComposedWhenReadAndNotBefore) {
    RecordingDisplay display(false);
    ScopedDisplay use(&display);
    HWND h = filled(WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, kRed);
    pump();
    SetWindowLongPtrW(h, GWL_USERDATA, static_cast<LONG_PTR>(kBlue));
    RECT a{0, 0, 20, 20};
    InvalidateRect(h, &a, FALSE);
    pump();
    EXPECT_TRUE(display.take().empty()) << "nothing composed for nobody";
    auto s = at::read_screen();
    EXPECT_EQ(s.rgb(5, 31), kBlue);
    EXPECT_EQ(s.rgb(25, 31), kRed);
}

} // namespace
