// The socket directory's wire format. Sockets are SOCK_SEQPACKET, one request and one reply
// per connection:
//   'D'                  -> token (8 bytes), class length (2), class, title length (2), title
//   'R' + token + flags  -> one byte, a RaiseResult (flags, one byte: 1 = restore if
//                           minimised; a request without it, from an older copy, asks none)
//   'A'                  -> pair count (2), then per pair: name length (2), name, value
//                           length (2), value (UTF-8)
// Text lengths count 16-bit units, name and value lengths bytes; numbers are in host order
// (peers are on the same machine).
// The token, random per published window, makes sure a raise reaches the window that was
// described, not a later one that got the same socket name.
#pragma once

#include "user/window_directory_backend.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::size_t kMaxText = 256;       // class and title are cut to this many units
inline constexpr std::size_t kMaxInfoPairs = 16;   // "about": pairs answered, at most
inline constexpr std::size_t kMaxInfoBytes = 1024; // "about": a name or value is cut to this
inline constexpr std::size_t kMaxRequest = 16;     // no request of ours is longer
inline constexpr std::size_t kMaxDescribeReply = 8 + 2 * (2 + 2 * kMaxText);
inline constexpr std::size_t kMaxInfoReply = 2 + kMaxInfoPairs * 2 * (2 + kMaxInfoBytes);

using Packet = std::vector<std::uint8_t>;

struct Request {
    enum Kind : std::uint8_t { describe = 'D', raise = 'R', about = 'A' } kind = describe;
    std::uint64_t token = 0; // raise: the window described
    bool restore = false;    // raise: restore it if minimised
};

Packet describe_request();
Packet raise_request(std::uint64_t token, bool restore);
Packet about_request();
// False for anything that is not a request of ours.
bool parse_request(const std::uint8_t* p, std::size_t n, Request& out);

// Class and title are cut to kMaxText units.
Packet describe_reply(std::uint64_t token, const std::u16string& class_name,
                      const std::u16string& title);
bool parse_describe_reply(const std::uint8_t* p, std::size_t n, std::uint64_t& token,
                          std::u16string& class_name, std::u16string& title);

Packet raise_reply(RaiseResult result);
// A reply that is not one of the results a raise can give counts as refused.
RaiseResult parse_raise_reply(const std::uint8_t* p, std::size_t n);

// At most kMaxInfoPairs pairs, each name and value cut to kMaxInfoBytes.
Packet about_reply(const InstanceInfo& info);
bool parse_about_reply(const std::uint8_t* p, std::size_t n, InstanceInfo& info);

} // namespace platform
