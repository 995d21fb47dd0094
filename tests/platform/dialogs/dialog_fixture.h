// A modeless dialog on the test's own thread, driven by input as a user gives it: every step
// injects input and then handles every message waiting (no waiting on time).
#pragma once

#include "template_builder.h"

#include "user/input_events.h"
#include "user/screen.h"

#include "gdi/surface.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dialog_test {

// Handles every message waiting for this thread, the dialog keys of dlg included.
inline void pump(HWND dlg) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (dlg && IsWindow(dlg) && IsDialogMessageW(dlg, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// What the dialog procedure saw, and a hook for the test to answer messages itself.
struct Recorder {
    std::vector<std::pair<WORD, WORD>> commands; // (id, notification code) of WM_COMMAND
    INT_PTR init_result = TRUE;
    HWND init_focus = nullptr; // wParam of WM_INITDIALOG
    LPARAM init_param = 0;     // lParam of WM_INITDIALOG
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> hook;

    int count(WORD id, WORD code) const {
        int n = 0;
        for (auto& c : commands)
            n += c.first == id && c.second == code;
        return n;
    }
};

inline INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) SetWindowLongPtrW(dlg, DWLP_USER, lp);
    auto* r = reinterpret_cast<Recorder*>(GetWindowLongPtrW(dlg, DWLP_USER));
    if (!r) return FALSE;
    if (msg == WM_INITDIALOG) {
        r->init_focus = reinterpret_cast<HWND>(wp);
        r->init_param = lp;
    }
    if (msg == WM_COMMAND) r->commands.emplace_back(LOWORD(wp), HIWORD(wp));
    if (r->hook) {
        if (INT_PTR handled = r->hook(dlg, msg, wp, lp)) return handled;
    }
    if (msg == WM_INITDIALOG) return r->init_result;
    return FALSE;
}

// The dialog's base units, as the dialog font gives them.
inline SIZE base_units() {
    LONG units = GetDialogBaseUnits();
    return SIZE{LOWORD(units), HIWORD(units)};
}

class DialogFixture : public ::testing::Test {
  protected:
    void TearDown() override {
        release_keys();
        if (dlg_ && IsWindow(dlg_)) DestroyWindow(dlg_);
        pump(nullptr);
    }

    // Creates and shows the dialog; the recorder lives in the fixture.
    HWND open(const DialogSpec& spec) {
        tmpl_ = TemplateBuilder::build(spec);
        dlg_ = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl_.data()),
                                          nullptr, RecordingProc, reinterpret_cast<LPARAM>(&rec_));
        pump(dlg_);
        return dlg_;
    }

    HWND item(int id) const { return GetDlgItem(dlg_, id); }

    std::u16string text(int id) const {
        WCHAR buf[256];
        GetDlgItemTextW(dlg_, id, buf, 256);
        return buf;
    }

    std::pair<DWORD, DWORD> selection(int id) const {
        DWORD start = 0, end = 0;
        SendDlgItemMessageW(dlg_, id, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                            reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }

    // A tap (press and release) at a point of the window's client area.
    void tap(HWND hwnd, int x, int y) {
        POINT p{x, y};
        ClientToScreen(hwnd, &p);
        tap_screen(p.x, p.y);
    }
    void tap_screen(int x, int y) {
        platform::inject_pointer(x, y, true);
        platform::inject_pointer(x, y, false);
        pump(dlg_);
    }
    // A tap in the middle of the control, or near its right or left end.
    void tap_center(int id) {
        RECT r;
        GetClientRect(item(id), &r);
        tap(item(id), r.right / 2, r.bottom / 2);
    }
    void tap_right_end(int id) {
        RECT r;
        GetClientRect(item(id), &r);
        tap(item(id), r.right - 2, r.bottom / 2);
    }
    void tap_nav_ok() {
        tap_screen((platform::kNavOkRect.left + platform::kNavOkRect.right) / 2,
                   (platform::kNavOkRect.top + platform::kNavOkRect.bottom) / 2);
    }

    void key(BYTE vk) {
        platform::inject_key(vk, true);
        platform::inject_key(vk, false);
        pump(dlg_);
    }
    // A key pressed while a modifier is held (the modifier is down when the key is handled).
    void chord(BYTE modifier, BYTE vk) {
        platform::inject_key(modifier, true);
        pump(dlg_);
        key(vk);
        platform::inject_key(modifier, false);
        pump(dlg_);
    }
    void type(const std::u16string& s) {
        for (char16_t c : s)
            platform::inject_char(c);
        pump(dlg_);
    }
    void release_keys() {
        for (BYTE vk : {VK_SHIFT, VK_SPACE})
            platform::inject_key(vk, false);
    }

    // A pixel of the composed screen, as 0xRRGGBB.
    static std::uint32_t screen_pixel(int x, int y) {
        const platform::Surface* s = platform::lock_screen();
        std::uint32_t v = s->at(x, y);
        platform::unlock_screen();
        return v & 0xFFFFFF;
    }
    // The screen pixels of the window's client area, row by row.
    static std::vector<std::uint32_t> window_pixels(HWND hwnd) {
        RECT r;
        GetWindowRect(hwnd, &r);
        std::vector<std::uint32_t> out;
        const platform::Surface* s = platform::lock_screen();
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(s->at(x, y) & 0xFFFFFF);
        platform::unlock_screen();
        return out;
    }
    static int dark_pixels(const std::vector<std::uint32_t>& pixels) {
        int n = 0;
        for (std::uint32_t p : pixels) {
            int sum = static_cast<int>((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            n += sum < 3 * 128;
        }
        return n;
    }

    Recorder rec_;
    HWND dlg_ = nullptr;
    std::vector<DWORD> tmpl_;
};

} // namespace dialog_test
