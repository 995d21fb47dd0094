// The pad's script language, one command a line:
//   stick X Y     move the stick (X, Y from -64 to 63; positive X right, positive Y up)
//   press N       hold button N (1 to 10)          release N   let it go
//   wait MS       let MS milliseconds pass
//   raw HEX...    send these bytes as they are (C0 A1 80 80, or C0A18080)
//   noise N       send N random bytes (1 to 4096)
//   silence MS    go mute for MS milliseconds: no frame, no bytes, no answer to a hello
//   reply N       answer the next hello with N bytes instead of 14 (0 to 1024)
//   unplug        pull the pad out: the line fails for good
//   unplug MS     pull it out for MS milliseconds; then a fresh pad is plugged in, unpowered
//                 until it sees DTR, and answers the hello again
//   loop          start again from the first line
// '#' starts a comment; blank lines are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Op { Stick, Press, Release, Wait, Raw, Noise, Silence, Reply, Unplug, Loop };

struct Command {
    Op op = Op::Wait;
    int a = 0; // X, button, milliseconds, count (unplug: kForGood, or milliseconds)
    int b = 0; // Y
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

} // namespace sim
