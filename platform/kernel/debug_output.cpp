// OutputDebugStringW: the program's own log lines (its status line's changes), notices of the
// driver's log.
#include "kernel/log.h"
#include "kernel/text.h"

#include <windows.h>

#include <string>

void OutputDebugStringW(LPCWSTR lpOutputString) {
    // The lossy conversion: a lone surrogate becomes U+FFFD.
    platform::log_line(platform::LogLevel::notice,
                       platform::utf8_of(lpOutputString ? lpOutputString : u""));
}
