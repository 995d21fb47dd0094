// A second process for the window-directory tests: publishes one window and follows commands
// on standard input, one a line:
//   publish CLASS TITLE   publish (or update) the window 0x1000
//   unpublish             withdraw it
// It prints "ready" after each command, and "raised 0x1000" when another process raises it.
// End of input ends it.
#include "user/window_directory.h"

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
        }
    }
    return 0;
}
