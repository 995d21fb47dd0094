// Finding what the screen shows, as a user does: runs of pixels that differ from the
// background. Used to tap menu-bar labels and pop-up items where they are drawn.
#pragma once

#include "support/automation.h"

#include <gtest/gtest.h>

#include <vector>

namespace screen_ink {

// A run of columns (or rows) that hold something other than the background.
struct Span {
    int first, last;
    int centre() const { return (first + last) / 2; }
    int size() const { return last - first + 1; }
};

// Runs of ink across x (rows area.top..bottom) or down y (columns area.left..right), merged
// over gaps smaller than `gap`.
inline std::vector<Span> spans(const platform::testing::Screenshot& s, RECT area,
                               COLORREF background, bool across, int gap) {
    std::vector<Span> out;
    int from = across ? area.left : area.top, to = across ? area.right : area.bottom;
    int a0 = across ? area.top : area.left, a1 = across ? area.bottom : area.right;
    int last_ink = -1000;
    for (int i = from; i < to; ++i) {
        bool ink = false;
        for (int j = a0; j < a1 && !ink; ++j)
            ink = (across ? s.rgb(i, j) : s.rgb(j, i)) != background;
        if (!ink) continue;
        if (!out.empty() && i - last_ink < gap)
            out.back().last = i;
        else
            out.push_back({i, i});
        last_ink = i;
    }
    return out;
}

// The labels on the menu bar (bottom 26 rows, its top line left out), left to right.
inline std::vector<Span> bar_labels(COLORREF background) {
    return spans(platform::testing::read_screen(), {0, 296, 240, 320}, background, true, 8);
}
inline constexpr int kBarLabelRow = 307;

// The rows of the open pop-up menu window, top to bottom (a separator is a row of its own).
inline std::vector<Span> popup_rows(HWND popup, COLORREF background) {
    RECT r;
    if (!GetWindowRect(popup, &r)) return {};
    return spans(platform::testing::read_screen(),
                 {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, background, false, 4);
}

// Opens a menu of the bar (0 File, 1 Help) and taps its item (by row), where the screen shows
// them; waits for the window system to settle after each tap. For use inside a test body
// (its ASSERTs return from this function only: wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void choose_menu_item(std::size_t menu, std::size_t item, int wait_ms) {
    namespace t = platform::testing;
    auto labels = bar_labels(GetSysColor(COLOR_MENU));
    ASSERT_EQ(labels.size(), 2u) << "File and Help on the menu bar";
    t::tap(labels[menu].centre(), kBarLabelRow);
    ASSERT_TRUE(t::wait_idle(wait_ms));
    HWND popup = t::find_window(u"menu_popup", nullptr);
    ASSERT_NE(popup, nullptr);
    auto rows = popup_rows(popup, GetSysColor(COLOR_MENU));
    ASSERT_LT(item, rows.size());
    RECT r;
    GetWindowRect(popup, &r);
    t::tap((r.left + r.right) / 2, rows[item].centre());
}

} // namespace screen_ink
