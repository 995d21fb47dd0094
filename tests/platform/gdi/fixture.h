// A surface with a window DC over it, and pixel reading, for the graphics tests.
#pragma once

#include "gdi/surface.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace gdi_test {

inline COLORREF pixel(const platform::Surface* s, int x, int y) {
    std::uint32_t p = s->at(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// A w x h white surface and a DC over all of it (or over `clip`, with its origin at `origin`).
struct Canvas {
    Canvas(int w, int h) : Canvas(w, h, POINT{0, 0}, RECT{0, 0, w, h}) {}
    Canvas(int w, int h, POINT origin, RECT clip) {
        surface = platform::create_surface(w, h);
        dc = platform::create_window_dc(surface, origin, clip);
    }
    ~Canvas() {
        platform::release_window_dc(dc);
        platform::destroy_surface(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    COLORREF at(int x, int y) const { return pixel(surface, x, y); }
    void fill(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        RECT all{-10000, -10000, 10000, 10000};
        FillRect(dc, &all, b);
        DeleteObject(b);
    }
    // The bounding box of the pixels that are not `background`; empty when there are none.
    RECT ink(COLORREF background = RGB(255, 255, 255)) const {
        RECT r{surface->width, surface->height, 0, 0};
        for (int y = 0; y < surface->height; ++y)
            for (int x = 0; x < surface->width; ++x)
                if (at(x, y) != background) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        if (r.right <= r.left) r = RECT{0, 0, 0, 0};
        return r;
    }

    // Every pixel of the surface is want(x, y); reports the first that is not.
    template <class F>::testing::AssertionResult pixels_are(F want) const {
        for (int y = 0; y < surface->height; ++y)
            for (int x = 0; x < surface->width; ++x)
                if (at(x, y) != want(x, y))
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " is " << std::hex << at(x, y)
                           << ", not " << want(x, y);
        return ::testing::AssertionSuccess();
    }

    platform::Surface* surface = nullptr;
    HDC dc = nullptr;
};

} // namespace gdi_test
