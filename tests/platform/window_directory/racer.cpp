// One copy in a single-instance race. It starts the way the driver does: FindWindowW for the
// main window, and when that finds it, SetForegroundWindow on it and the end; otherwise its
// own class and visible main window. Usage: window_directory_racer GO_FD
//
// It prints "ready", then waits for end of file on GO_FD (a pipe inherited from the test, so
// that every copy starts at the same instant), then one of:
//   first            it made the main window (then it stays until its standard input ends)
//   second raised=N  it found a running copy; N is what SetForegroundWindow returned (1/0)
//   failed           it found none and could not make its window
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

const WCHAR kClass[] = u"CE_CORVANE";
const WCHAR kTitle[] = u"ce_corvane";

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void wait_for_end(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    say("ready");
    wait_for_end(std::atoi(argv[1]));

    HWND running = FindWindowW(kClass, kTitle);
    if (running) {
        BOOL raised = SetForegroundWindow((HWND)((ULONG_PTR)running | 1));
        say(raised ? "second raised=1" : "second raised=0");
        return 0;
    }
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, kClass, kTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, NULL, NULL);
    say(window ? "first" : "failed");
    // Raise requests are queued for this thread; nobody needs them served.
    wait_for_end(STDIN_FILENO);
    return 0;
}
