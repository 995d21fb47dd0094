// A second process for the window-directory tests: publishes one window and follows commands
// on standard input, one a line:
//   publish CLASS TITLE   publish (or update) the window 0x1000
//   unpublish             withdraw it
//   find CLASS TITLE      look for another process's window: prints "found" or "none"
//   raise                 raise the window found last, with the restore bit: "raise ok" or
//                         "raise failed"
//   copy                  prints what it knows of the copy it found: "copy none", or
//                         "copy pid=P raise=R answered=A NAME=VALUE..." (R: "-" when not
//                         raised, else the raise result's number)
//   limit MS              how long its first lookup waits for the single-instance lock
//   holds                 prints "holds 1" while it holds that lock, else "holds 0"
//   about NAME=VALUE...   what it answers when asked about itself (to the end of the line)
//   headless              from now on, answer raises as a process without a desktop window
// It prints "ready" after the other commands, and "raised 0x1000" when another process
// raises it ("raised 0x1000 restore" when the restore was asked for too).
// End of input ends it.
#include "backends/window_directory/window_directory.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <sstream>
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

std::atomic<bool> headless{false};

platform::RaiseResult raise(HWND hwnd, bool restore) {
    char line[64];
    std::snprintf(line, sizeof line, "raised 0x%lx%s",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)),
                  restore ? " restore" : "");
    say(line);
    if (hwnd != kWindow) return platform::RaiseResult::refused;
    return headless ? platform::RaiseResult::no_desktop : platform::RaiseResult::raised;
}

} // namespace

int main() {
    platform::set_raise_handler(raise);
    HWND found = nullptr;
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
            found = platform::find_remote_window(widen(cls).c_str(), widen(title).c_str());
            say(found ? "found" : "none");
        } else if (cmd == "raise") {
            auto restore = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(found) | 1);
            say(platform::raise_remote_window(restore) ? "raise ok" : "raise failed");
        } else if (cmd == "copy") {
            platform::RunningCopy copy;
            if (!platform::running_copy(copy)) {
                say("copy none");
                continue;
            }
            std::string l = "copy pid=" + std::to_string(copy.pid) +
                            " raise=" + (copy.raise_asked ? std::to_string(int(copy.raise)) : "-") +
                            " answered=" + (copy.answered ? "1" : "0");
            for (const auto& [name, value] : copy.info)
                l += " " + name + "=" + value;
            say(l);
        } else if (cmd == "limit") {
            long ms = 0;
            std::cin >> ms;
            platform::set_instance_lock_wait_ms(ms);
            say("ready");
        } else if (cmd == "holds") {
            say(platform::holds_instance_lock() ? "holds 1" : "holds 0");
        } else if (cmd == "about") {
            std::string rest, word;
            std::getline(std::cin, rest);
            std::istringstream words(rest);
            platform::InstanceInfo info;
            while (words >> word) {
                auto eq = word.find('=');
                info.emplace_back(word.substr(0, eq),
                                  eq == std::string::npos ? "" : word.substr(eq + 1));
            }
            platform::set_instance_info_provider([info] { return info; });
            say("ready");
        } else if (cmd == "headless") {
            headless = true;
            say("ready");
        }
    }
    return 0;
}
