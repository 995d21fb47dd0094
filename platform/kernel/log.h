// The driver's log on standard error: every line the platform writes there comes through here,
// so that each line is written whole ("corvane: " and the text, one write: lines of two
// threads never interleave) and --quiet means one thing everywhere: errors are always written,
// notices only when not quiet.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel {
    // The user must see it, also with --quiet: something failed or is lost (a bad option, a
    // file that cannot be read or saved, a port that cannot be opened, keys dropped), or the
    // run does not do what was asked (a second copy that hands over, no real-time priority).
    error,
    // What the driver does as it goes: the start-up line, the status line's changes, a device
    // that goes or comes back, what --com1 auto chose. Left out with --quiet.
    notice,
};

// --quiet: from now on notices are not written. Errors still are.
void set_log_quiet(bool quiet);

// Writes "corvane: TEXT" and a newline on standard error in one write, unless `level` is a
// notice and the log is quiet. A line break inside `text` becomes a space, so that one call
// stays one line. Thread-safe.
void log_line(LogLevel level, std::string_view text);

// A state that is looked at again and again (a port retried every 100 ms, a save that keeps
// failing): its line is said when it differs from the one said last, not at every look.
// Thread-safe.
class LogOnChange {
  public:
    explicit LogOnChange(LogLevel level) : level_(level) {}
    // Says `text` unless it is the line said last; true when it was news.
    bool say(const std::string& text);
    // The state the last line told of has ended: the next line is news even when it is the same.
    void forget();

  private:
    const LogLevel level_;
    std::mutex mutex_;
    std::string last_;
};

// Lines said once each for the whole run: a failure that would otherwise repeat for every key
// event, every retry or every window. At most `limit` distinct lines, so that a flood of
// different ones neither fills standard error nor memory; a limit of 1 says only the first line
// ever. Thread-safe.
class LogOnce {
  public:
    LogOnce(LogLevel level, std::size_t limit) : level_(level), limit_(limit) {}
    // Says `text` unless it has been said (or the limit is reached).
    void say(const std::string& text);
    // Tests: every line is news again.
    void forget();

  private:
    const LogLevel level_;
    const std::size_t limit_;
    std::mutex mutex_;
    std::set<std::string, std::less<>> said_;
};

} // namespace platform
