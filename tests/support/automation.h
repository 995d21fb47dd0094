// The automation API for tests: drive the user interface as a user would (taps, typing, keys),
// read what the screen shows, find windows and read their text, and wait for conditions.
// Input goes through user/input_events.h, the same path as the SDL window. Every call may
// come from any thread; the usual caller is the test thread, with the program's user
// interface running its message loop on another thread (UiThread).
#pragma once

#include "kernel/clock.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// --- Input --------------------------------------------------------------------------------

// A tap at a screen point: pointer down, then up.
void tap(int x, int y);
// A tap at the centre of the window.
void tap_window(HWND hwnd);
// The pointer alone (down or up, or a move when the state does not change).
void pointer(int x, int y, bool down);
// A key pressed and released (WM_KEYDOWN, WM_KEYUP to the focus window).
void press_key(BYTE vk);
// Types text into the focus window: each printable character as WM_CHAR; '\b', '\t', '\r'
// or '\n', and '\x1b' as presses of VK_BACK, VK_TAB, VK_RETURN and VK_ESCAPE.
void type_text(std::u16string_view text);

// --- The screen ---------------------------------------------------------------------------

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, row by row

    std::uint32_t argb(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
    // The pixel as a COLORREF (0x00BBGGRR), to compare with RGB(...).
    COLORREF rgb(int x, int y) const {
        std::uint32_t p = argb(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

// A copy of the composed 240 x 320 screen, up to date with every finished paint.
Screenshot read_screen();
// Writes the screen as a PNG file; false (nothing written) on failure.
bool save_screenshot(const std::string& path);

// --- Windows ------------------------------------------------------------------------------

// A top-level window of this process by class and/or title (null: any), front to back.
HWND find_window(const char16_t* class_name, const char16_t* title);
// The first descendant (children first, in z-order) with the control id, or null.
HWND find_child(HWND parent, int id);
// The first descendant whose text is exactly `text`, or null.
HWND find_child_by_text(HWND parent, std::u16string_view text);
// The window's text as the window manager keeps it (no message is sent, so it never waits
// for a busy thread). Empty for a bad handle.
std::u16string window_text(HWND hwnd);

// --- Waiting ------------------------------------------------------------------------------

// Waits until condition() holds or timeout_ms passes on the clock backend; true if it held.
// The condition is checked again after each message handled, each screen composition, and
// at least every 5 ms. On a virtual clock, make the user-interface thread a participant
// (UiThread does), or time runs away while it works.
bool wait_for(const std::function<bool()>& condition, std::int64_t timeout_ms);
// Waits until every other thread that owns windows is waiting for messages with nothing left
// to handle (nothing sent, posted, typed, to paint or due), then composes the screen.
bool wait_idle(std::int64_t timeout_ms);

// --- A user-interface thread --------------------------------------------------------------

// Destroys the top-level windows the calling thread still owns, with their WM_DESTROY, so their
// procedures free what they hold (for a test whose loop ended with windows still open).
void destroy_own_windows();

// A thread running a message loop (GetMessageW, TranslateMessage, DispatchMessageW) until
// WM_QUIT. On a virtual clock it is a participant from its start. When the loop ends, the
// thread destroys the windows it still owns (with their WM_DESTROY). The destructor posts
// WM_QUIT, unless the loop has ended already, and joins the thread.
class UiThread {
  public:
    UiThread();
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // Runs fn on the thread, served by whatever message wait it is in (the loop, a modal
    // dialog, a SendMessageW), and waits for it to return. Once the loop has ended, fn does
    // not run and the call returns (at the latest when the thread ends).
    void call(std::function<void()> fn);
    // Runs fn on the thread without waiting (for fn that opens a modal loop itself).
    void post(std::function<void()> fn);
    DWORD thread_id() const;
    // Whether the loop has ended (it got WM_QUIT); its exit code.
    bool ended() const;
    int exit_code() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::testing
