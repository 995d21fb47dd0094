// One copy of the program's start for the single-instance tests: InitInstance and a message
// loop on a headless screen, nothing else. It reports on standard output:
//   second windows=N threads=N class=N   InitInstance refused: what this copy made (all 0/1)
//   started                              the window is up, behind a window of its own
//   raised                               another copy brought the main window to the front
// With --screenshot PATH it loads the pictures as the program does, shows a working link with
// two buttons held, waits for the status line and writes the screen to PATH.
#include <windows.h>
#include <commctrl.h>

#include "driver_state.h"
#include "main_window.h"
#include "resource.h"

#include "resources/resource_table.h"
#include "support/automation.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) say("raised");
    return CallWindowProcW(MainWndProc, window, message, wParam, lParam);
}

int run_loop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

int screenshot(HINSTANCE instance, const char* path) {
    DriverState.PortHandle = reinterpret_cast<HANDLE>(std::uintptr_t{0});
    DriverState.DeviceFound = TRUE;
    DriverState.ButtonState = (1u << 3) | (1u << 6); // Buttons 4 and 7 held
    if (!InitInstance(instance, SW_SHOW)) return 1;
    DriverState.Picture = LoadBitmapW(instance, IDB_CORVANE);
    DriverState.BallImages =
        ImageList_LoadImage(instance, IDB_BALL, 11, 0, 0x00FFFFFF, IMAGE_BITMAP, 0);
    SetWindowTextW(DriverState.CoordsLine, u"(33,0)");
    namespace t = platform::testing;
    // The loop runs on this thread: let it work until the status line is set.
    while (t::window_text(DriverState.StatusLine).empty()) {
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0)) return 1;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return t::save_screenshot(path) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    ResetDriverState();
    DriverState.PortHandle = INVALID_HANDLE_VALUE;
    HINSTANCE instance = platform::program_instance();
    if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0)
        return screenshot(instance, argv[2]);

    if (!InitInstance(instance, SW_SHOW)) {
        WNDCLASSW wc;
        char line[128];
        std::snprintf(line, sizeof line, "second windows=%d threads=%d class=%d",
                      platform::testing::find_window(nullptr, nullptr) != nullptr ? 1 : 0,
                      thread_count(), GetClassInfoW(instance, u"CE_CORVANE", &wc) ? 1 : 0);
        say(line);
        return 0;
    }
    SetWindowLongPtrW(DriverState.MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Watch));
    // Another window in front, so that a raise has something to do.
    HWND cover = CreateWindowExW(0, u"static", u"cover", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    SetForegroundWindow(cover);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    if (GetForegroundWindow() != cover) {
        say("cover not in front");
        return 1;
    }
    say("started");
    return run_loop();
}
