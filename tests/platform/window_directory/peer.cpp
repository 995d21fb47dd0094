// A second process for the window-directory tests: publishes one window and follows commands
// on standard input, one a line:
//   publish CLASS TITLE   publish (or update) the window 0x1000
//   unpublish             withdraw it
//   find CLASS TITLE      look for another process's window: prints "found" or "none"
//   limit MS              how long its first lookup waits for the single-instance lock
//   holds                 prints "holds 1" while it holds that lock, else "holds 0"
// It prints "ready" after the other commands, and "raised 0x1000" when another process
// raises it.
// End of input ends it.
#include "backends/window_directory/window_directory.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

HWND const kWindow = reinterpret_cast<HWND>(std::uintptr_t{0x1000});

std::u16string widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

void say(const std::string& line) {
    std::string l = line + "\n";
    (void)!write(STDOUT_FILENO, l.data(), l.size());
}

bool raise(HWND hwnd) {
    char line[64];
    std::snprintf(line, sizeof line, "raised 0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)));
    say(line);
    return hwnd == kWindow;
}

} // namespace

int main() {
    platform::set_raise_handler(raise);
    std::string cmd;
    while (std::cin >> cmd) {
        if (cmd == "publish") {
            std::string cls, title;
            std::cin >> cls >> title;
            say(platform::publish_window(kWindow, widen(cls), widen(title)) ? "ready" : "failed");
        } else if (cmd == "unpublish") {
            platform::unpublish_window(kWindow);
            say("ready");
        } else if (cmd == "find") {
            std::string cls, title;
            std::cin >> cls >> title;
            say(platform::find_remote_window(widen(cls).c_str(), widen(title).c_str()) ? "found"
                                                                                       : "none");
        } else if (cmd == "limit") {
            long ms = 0;
            std::cin >> ms;
            platform::set_instance_lock_wait_ms(ms);
            say("ready");
        } else if (cmd == "holds") {
            say(platform::holds_instance_lock() ? "holds 1" : "holds 0");
        }
    }
    return 0;
}
