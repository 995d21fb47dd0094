// What the fuzz targets share: a check that stops the run with one line, so that libFuzzer
// keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

inline void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// A reason meant for one line of standard error: not empty, no line break.
inline bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == std::string::npos;
}

} // namespace fuzz
