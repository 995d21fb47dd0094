// Helpers for the window manager's tests: a class whose windows log every message, and a
// fixture that leaves the test thread's queue empty.
#pragma once

#include "user/window_manager.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace user_test {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    DWORD thread;
};

// Every message a logging window gets, in order, from any thread.
class MessageLog {
  public:
    void add(const Logged& e) {
        std::lock_guard<std::mutex> g(m_);
        log_.push_back(e);
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        log_.clear();
    }
    std::vector<Logged> all() {
        std::lock_guard<std::mutex> g(m_);
        return log_;
    }
    // The messages of interest, in order (`only` empty: all), optionally for one window.
    std::vector<UINT> messages(const std::vector<UINT>& only = {}, HWND hwnd = nullptr) {
        std::vector<UINT> out;
        for (auto& e : all())
            if ((!hwnd || e.hwnd == hwnd) &&
                (only.empty() || std::find(only.begin(), only.end(), e.msg) != only.end()))
                out.push_back(e.msg);
        return out;
    }
    int count(UINT msg, HWND hwnd = nullptr) {
        auto v = messages({msg}, hwnd);
        return static_cast<int>(v.size());
    }

  private:
    std::mutex m_;
    std::vector<Logged> log_;
};

inline MessageLog& log() {
    static MessageLog* l = new MessageLog();
    return *l;
}

// What a logging window does with a message after logging it: nullptr or false = default.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>;
inline Handler& handler() {
    static Handler* h = new Handler();
    return *h;
}

inline LRESULT CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    log().add({hwnd, msg, wp, lp, GetCurrentThreadId()});
    LRESULT r = 0;
    if (handler() && handler()(hwnd, msg, wp, lp, r)) return r;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A class of logging windows with a name of its own, unregistered at the end of the test.
class TestClass {
  public:
    explicit TestClass(int window_extra = 0, UINT style = 0, WNDPROC proc = LoggingProc,
                       HBRUSH background = nullptr) {
        static std::atomic<int> n{0};
        std::string id = "test_class_" + std::to_string(n++);
        name_.assign(id.begin(), id.end());
        WNDCLASSW wc{};
        wc.style = style;
        wc.lpfnWndProc = proc;
        wc.cbWndExtra = window_extra;
        wc.hbrBackground = background;
        wc.lpszClassName = name_.c_str();
        atom_ = RegisterClassW(&wc);
    }
    ~TestClass() { UnregisterClassW(name_.c_str(), nullptr); }
    const char16_t* name() const { return name_.c_str(); }
    ATOM atom() const { return atom_; }

  private:
    std::u16string name_;
    ATOM atom_ = 0;
};

// Empties the calling thread's queue (posted messages, pending paints are validated).
inline void drain_queue() {
    MSG m;
    for (int guard = 0; guard < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++guard)
        if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
}

// Dispatches everything in the calling thread's queue.
inline void pump() {
    MSG m;
    for (int guard = 0; guard < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++guard) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Messages sent to the window's thread and not handled yet.
inline std::size_t pending_sends(HWND hwnd) {
    platform::Lock lock(platform::wm().mutex);
    platform::Window* w = platform::find_window_locked(hwnd);
    return w ? w->queue->sent.size() : 0;
}

class UserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        drain_queue();
        log().clear();
        handler() = nullptr;
    }
    void TearDown() override {
        for (HWND h : windows_)
            if (IsWindow(h)) DestroyWindow(h);
        handler() = nullptr;
        drain_queue();
    }
    // A window destroyed at the end of the test if still there.
    HWND make(const TestClass& cls, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
              int id = 0, DWORD ex_style = 0, const char16_t* title = u"") {
        HWND hwnd =
            CreateWindowExW(ex_style, cls.name(), title, style, x, y, w, h, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        if (hwnd) windows_.push_back(hwnd);
        return hwnd;
    }
    std::vector<HWND> windows_;
};

} // namespace user_test
