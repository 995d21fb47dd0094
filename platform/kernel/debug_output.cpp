// OutputDebugStringW: the program's log lines, written to standard error one line each.
#include "kernel/debug_output.h"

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
    std::string line = "corvane: ";
    // UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, and a line break inside the text
    // becomes a space so that one call stays one line.
    for (const char16_t* p = text; p && *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c == u'\n' || c == u'\r') c = u' ';
        if (c < 0x80) {
            line.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            line.push_back(static_cast<char>(0xC0 | (c >> 6)));
            line.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            line.push_back(static_cast<char>(0xE0 | (c >> 12)));
            line.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            line.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            line.push_back(static_cast<char>(0xF0 | (c >> 18)));
            line.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            line.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            line.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    line.push_back('\n');
    return line;
}

} // namespace platform

void OutputDebugStringW(LPCWSTR lpOutputString) {
    if (platform::quiet.load(std::memory_order_relaxed)) return;
    std::string line = platform::debug_line(lpOutputString);
    // One write, so that lines of two threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
