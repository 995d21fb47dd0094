// OutputDebugStringW: the program's log lines, written to standard error one line each.
#include "kernel/debug_output.h"
#include "kernel/text.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace platform {

namespace {
std::atomic<bool> quiet{false};
} // namespace

void set_debug_output_quiet(bool on) {
    quiet.store(on, std::memory_order_relaxed);
}

std::string debug_line(const char16_t* text) {
    // A line break inside the text becomes a space, so that one call stays one line; the rest
    // is the lossy conversion (a lone surrogate becomes U+FFFD).
    std::u16string one_line = text ? text : u"";
    for (char16_t& c : one_line)
        if (c == u'\n' || c == u'\r') c = u' ';
    return "corvane: " + utf8_of(one_line) + "\n";
}

} // namespace platform

void OutputDebugStringW(LPCWSTR lpOutputString) {
    if (platform::quiet.load(std::memory_order_relaxed)) return;
    std::string line = platform::debug_line(lpOutputString);
    // One write, so that lines of two threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
