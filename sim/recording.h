// A recording of the serial line, as `corvane --record FILE` writes it, and its replay by the
// pad model. Text, one event a line, after a header line naming the format and its version:
//
//   corvane-recording 1
//   +0.000 open                        the port opened (its lines go up with it)
//   +0.000 dtr 1                       DTR or RTS changed: 1 raised, 0 lowered
//   +100.112 purge rx tx               the driver purged: rx, tx, rx-abort, tx-abort
//   +1139.530 timeout                  a read that got nothing
//   +1139.602 write 20 45 35 45 35     bytes the driver wrote, when the write returned
//   +1256.310 read 43 4F 52 ...        bytes a read returned, when the last of them came in
//   +9000.000 failed                   a read that failed (the device went)
//   +9000.100 close                    the port closed (its lines go down with it)
//   +9500.000 dropped 12               events the recorder had no room for (the file fell behind)
//
// Times are milliseconds from the start of the recording, to the microsecond. Nothing else is
// written: no path, name or setting, only the line's traffic and when it happened.
//
// A replay cannot follow the clock alone, since the driver's probe takes its own time on every
// run: each stretch of the pad's bytes is anchored to the driver's act before it (a purge, a
// change of a line, the hello written) and keeps its times within the stretch. The recording
// becomes a pad script of `await` and `wait`/`raw` statements (script.h), played by the model
// like any other script, in-process or on a pty.
#pragma once

#include "pad.h"
#include "script.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr char kRecordingFormat[] = "corvane-recording";
inline constexpr int kRecordingVersion = 1;

struct Recorded {
    enum Kind { Open, Close, Dtr, Rts, Purge, Write, Read, Timeout, Failed, Dropped };
    Kind kind = Open;
    time_us t = 0;                   // microseconds from the start
    std::vector<std::uint8_t> bytes; // Read, Write
    unsigned value = 0;              // Dtr/Rts: the level; Purge: PURGE_* flags; Dropped: count
    int line = 0;
};

// The header line, with its new line.
std::string recording_header();
// One event's line, with its new line: "+12.345 read C0 A1 80 80\n". `what` is the event's
// word and any words after it ("purge rx tx", "dtr 1"); bytes follow in hexadecimal.
std::string recording_line(time_us t, std::string_view what, const std::uint8_t* bytes = nullptr,
                           std::size_t n = 0);
// The words of a purge's flags (PURGE_TXABORT 1, RXABORT 2, TXCLEAR 4, RXCLEAR 8): "purge rx tx".
std::string purge_words(unsigned flags);

// Parses a whole recording. On the first bad line: false and "NAME:LINE: reason" in error.
bool parse_recording(std::string_view text, std::string_view name, std::vector<Recorded>& out,
                     std::string& error);

// The pad script that answers the driver as the recorded pad did (see above).
std::string replay_script(const std::vector<Recorded>& events);

// Reads, parses and translates a recording file into a script; an unreadable file gives
// "PATH: reason". `dropped` gets the number of events the recording says it lost.
bool load_replay(const std::string& path, Script& out, std::string& error,
                 std::uint64_t* dropped = nullptr);

} // namespace sim
