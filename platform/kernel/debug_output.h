// The debug channel's switch and line format, for the start-up code and tests.
#pragma once

#include <string>

namespace platform {

// --quiet: OutputDebugStringW writes nothing (errors are not written through it).
void set_debug_output_quiet(bool on);
// The line OutputDebugStringW writes for `text`: "corvane: ", the text in UTF-8, a newline.
std::string debug_line(const char16_t* text);

} // namespace platform
