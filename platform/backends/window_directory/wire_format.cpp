// The socket directory's requests and replies (wire_format.h): every byte layout of the
// directory is here, so the listener and the look-ups only see values.
#include "backends/window_directory/wire_format.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Writes a 2-byte length, then the units. A text of 300 units goes out as length 256 and 512
// bytes, so the length stays within what get_text accepts; an empty text is just the two length
// bytes.
void put_text(Packet& out, const std::u16string& text) {
    std::uint16_t n = static_cast<std::uint16_t>(std::min(text.size(), kMaxText));
    const auto* p = reinterpret_cast<const std::uint8_t*>(&n);
    out.insert(out.end(), p, p + 2);
    const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), t, t + n * 2);
}

// On success p stands just past the field, which lets calls be chained. On failure it may already
// be past the length, so the caller has to give up on the whole packet.
bool get_text(const std::uint8_t*& p, const std::uint8_t* end, std::u16string& text) {
    std::uint16_t n;
    if (end - p < 2) return false;
    std::memcpy(&n, p, 2);
    p += 2;
    // Checked before the resize, so a length sent by the peer can't make the string grow past
    // kMaxText or the copy run past the packet. n counts units, the space left is in bytes.
    if (n > kMaxText || end - p < n * 2) return false;
    text.resize(n);
    std::memcpy(text.data(), p, n * 2u);
    p += n * 2;
    return true;
}

void put_bytes(Packet& out, const std::string& bytes) {
    std::uint16_t n = static_cast<std::uint16_t>(std::min(bytes.size(), kMaxInfoBytes));
    const auto* p = reinterpret_cast<const std::uint8_t*>(&n);
    out.insert(out.end(), p, p + 2);
    out.insert(out.end(), bytes.begin(), bytes.begin() + n);
}

bool get_bytes(const std::uint8_t*& p, const std::uint8_t* end, std::string& bytes) {
    std::uint16_t n;
    if (end - p < 2) return false;
    // Copied rather than read through a pointer cast: after a name of odd length, the next length
    // lies at an odd offset.
    std::memcpy(&n, p, 2);
    p += 2;
    if (n > kMaxInfoBytes || end - p < n) return false;
    bytes.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
}

} // namespace

Packet describe_request() {
    return {Request::describe};
}

// Byte 0 is the kind, bytes 1 to 8 the token, byte 9 the flags.
Packet raise_request(std::uint64_t token, bool restore) {
    Packet req(10, 0);
    req[0] = Request::raise;
    std::memcpy(req.data() + 1, &token, 8);
    req[9] = restore ? 1 : 0;
    return req;
}

Packet about_request() {
    return {Request::about};
}

// Lengths must match exactly, so a known letter with extra bytes is refused. When the request has
// at least one byte, a refusal leaves `out` at its defaults.
bool parse_request(const std::uint8_t* req, std::size_t n, Request& out) {
    if (n < 1) return false;
    out = Request{};
    if (req[0] == Request::describe && n == 1) {
        out.kind = Request::describe;
    } else if (req[0] == Request::raise && (n == 9 || n == 10)) {
        out.kind = Request::raise;
        std::memcpy(&out.token, req + 1, 8);
        // The length test comes first because the 9-byte form has no req[9]. Only the lowest bit
        // counts; the other flag bits are ignored.
        out.restore = n == 10 && (req[9] & 1);
    } else if (req[0] == Request::about && n == 1) {
        out.kind = Request::about;
    } else {
        return false;
    }
    return true;
}

Packet describe_reply(std::uint64_t token, const std::u16string& class_name,
                      const std::u16string& title) {
    Packet out(8);
    std::memcpy(out.data(), &token, 8);
    put_text(out, class_name);
    put_text(out, title);
    return out;
}

bool parse_describe_reply(const std::uint8_t* reply, std::size_t n, std::uint64_t& token,
                          std::u16string& class_name, std::u16string& title) {
    if (n < 8) return false;
    const std::uint8_t* p = reply + 8;
    // The token is copied only after both texts parse, so a failure leaves the caller's token
    // alone, though class_name and title may have changed.
    if (!get_text(p, reply + n, class_name) || !get_text(p, reply + n, title)) return false;
    std::memcpy(&token, reply, 8);
    return true;
}

Packet raise_reply(RaiseResult result) {
    return {static_cast<std::uint8_t>(result)};
}

// The byte is compared with the known results before the cast, so callers never get a value
// outside the enum. An empty reply also ends as refused.
RaiseResult parse_raise_reply(const std::uint8_t* p, std::size_t n) {
    if (n == 1 && (p[0] == static_cast<std::uint8_t>(RaiseResult::raised) ||
                   p[0] == static_cast<std::uint8_t>(RaiseResult::no_desktop)))
        return static_cast<RaiseResult>(p[0]);
    return RaiseResult::refused;
}

Packet about_reply(const InstanceInfo& info) {
    // Of 20 pairs the first 16 are sent. The count is taken after the cut, so it matches the pairs
    // that follow.
    std::uint16_t count = static_cast<std::uint16_t>(std::min(info.size(), kMaxInfoPairs));
    Packet out(2);
    std::memcpy(out.data(), &count, 2);
    for (std::size_t i = 0; i < count; ++i) {
        put_bytes(out, info[i].first);
        put_bytes(out, info[i].second);
    }
    return out;
}

bool parse_about_reply(const std::uint8_t* p, std::size_t n, InstanceInfo& info) {
    const std::uint8_t* end = p + n;
    std::uint16_t count;
    if (end - p < 2) return false;
    std::memcpy(&count, p, 2);
    p += 2;
    if (count > kMaxInfoPairs) return false;
    info.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::string name, value;
        // A pair cut short fails the parse, but pairs already read stay in `info`; use it only
        // when the result is true.
        if (!get_bytes(p, end, name) || !get_bytes(p, end, value)) return false;
        info.emplace_back(std::move(name), std::move(value));
    }
    // Bytes left over after the last pair make the reply invalid.
    return p == end;
}

} // namespace platform
