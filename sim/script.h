// The pad's script language, one command a line:
//   stick X Y     move the stick (X, Y from -64 to 63; positive X right, positive Y up)
//   press N       hold button N (1 to 10)          release N   let it go
//   wait MS       let MS milliseconds pass (to the microsecond if need be: wait 12.345)
//   raw HEX...    send these bytes as they are (C0 A1 80 80, or C0A18080)
//   noise N       send N random bytes (1 to 4096)
//   silence MS    go mute for MS milliseconds: no frame, no bytes, no answer to a hello
//   reply N       answer the next hello with N bytes instead of 14 (0 to 1024)
//   unplug        pull the pad out: the line fails for good
//   unplug MS     pull it out for MS milliseconds; then a fresh pad is plugged in, unpowered
//                 until it sees DTR, and answers the hello again
//   loop          start again from the first line
//   await WHAT    wait for the driver to act: hello (it wrote the hello), purge (it emptied
//                 the port's queues), dtr or rts (it changed that line). Each await takes the
//                 next such act not taken yet, so one that came early is not missed; what the
//                 player cannot see (a pty carries no DTR or RTS) passes at once
//   answer on|off whether the pad answers a hello by itself (on by default); a replay answers
//                 with the recorded bytes instead
// '#' starts a comment; blank lines are skipped.
#pragma once

#include <cstdint>
#include <ios>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Op {
    Stick,
    Press,
    Release,
    Wait,
    Raw,
    Noise,
    Silence,
    Reply,
    Unplug,
    Loop,
    Await,
    Answer
};

// What an await waits for (its `a`).
enum Act { kHelloAct, kPurgeAct, kDtrAct, kRtsAct, kActs };

struct Command {
    Op op = Op::Wait;
    int a = 0; // X, button, milliseconds, count (unplug: kForGood, or milliseconds), Act,
               // answer: 1 on, 0 off
    int b = 0; // Y; wait: microseconds beyond its milliseconds
    std::vector<std::uint8_t> bytes;
    int line = 0;
};

// The `a` of an unplug without milliseconds: the pad never comes back.
inline constexpr int kForGood = 0;

struct Script {
    std::vector<Command> commands;
};

// Parses a whole script. On the first bad line: false and "NAME:LINE: reason" in error.
bool parse_script(std::string_view text, std::string_view name, Script& out, std::string& error);
// Reads and parses a file; an unreadable file gives "PATH: reason".
bool load_script(const std::string& path, Script& out, std::string& error);
// Parses one command (no comment, no line number in the error).
bool parse_command(std::string_view line, Command& out, std::string& error);

// Shared with the recording's reader (recording.h):
// The words of a line, split at blanks.
std::vector<std::string_view> split_words(std::string_view line);
// Appends the bytes of one word of hexadecimal ("C0" or "C0A18080"); false and why if it is not.
bool append_hex_bytes(std::string_view word, std::vector<std::uint8_t>& out, std::string& error);
// A whole file as text, at most `limit` bytes (else "PATH: larger than N MiB, not WHAT").
bool read_text_file(const std::string& path, std::streamoff limit, std::string_view what,
                    std::string& text, std::string& error);

} // namespace sim
