#include "recording.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

constexpr std::streamoff kMaxRecordingBytes = std::streamoff(64) << 20; // hours of a busy line
constexpr double kByteUs = 25'000.0 / 3;                                 // 1200 baud, 10 bits
constexpr int kMaxReplayMs = 24 * 3600 * 1000; // the script's longest wait

// The PURGE_* flags by their words, in the order they are written.
const struct {
    unsigned flag;
    const char* word;
} kPurgeWords[] = {{8, "rx"}, {4, "tx"}, {2, "rx-abort"}, {1, "tx-abort"}};

// "+MS.UUU": microseconds from the start.
bool parse_time(std::string_view w, time_us& out) {
    if (w.size() < 6 || w[0] != '+' || w[w.size() - 4] != '.') return false;
    std::string_view ms = w.substr(1, w.size() - 5), us = w.substr(w.size() - 3);
    long long m = 0, u = 0;
    auto [me, mec] = std::from_chars(ms.data(), ms.data() + ms.size(), m);
    auto [ue, uec] = std::from_chars(us.data(), us.data() + us.size(), u);
    if (mec != std::errc() || me != ms.data() + ms.size() || uec != std::errc() ||
        ue != us.data() + us.size() || m < 0 || m > 1'000'000'000'000LL || ms[0] == '-' ||
        us[0] == '-')
        return false;
    out = m * 1000 + u;
    return true;
}

bool parse_event(const std::vector<std::string_view>& w, Recorded& e, std::string& error) {
    if (!parse_time(w[0], e.t)) {
        error = "a line starts with its time, +MS.UUU (such as +1234.567)";
        return false;
    }
    if (w.size() < 2) {
        error = "no event after the time";
        return false;
    }
    std::string_view name = w[1];
    std::size_t args = w.size() - 2;
    auto none = [&](Recorded::Kind k) {
        e.kind = k;
        if (args == 0) return true;
        error = std::string(name) + " takes nothing after it";
        return false;
    };
    if (name == "open") return none(Recorded::Open);
    if (name == "close") return none(Recorded::Close);
    if (name == "timeout") return none(Recorded::Timeout);
    if (name == "failed") return none(Recorded::Failed);
    if (name == "read" || name == "write") {
        e.kind = name == "read" ? Recorded::Read : Recorded::Write;
        if (args == 0) {
            error = std::string(name) + " needs its bytes in hexadecimal";
            return false;
        }
        for (std::size_t i = 2; i < w.size(); i++)
            if (!append_hex_bytes(w[i], e.bytes, error)) return false;
        return true;
    }
    if (name == "dtr" || name == "rts") {
        e.kind = name == "dtr" ? Recorded::Dtr : Recorded::Rts;
        if (args != 1 || (w[2] != "0" && w[2] != "1")) {
            error = std::string(name) + " needs 1 (raised) or 0 (lowered)";
            return false;
        }
        e.value = w[2] == "1";
        return true;
    }
    if (name == "purge") {
        e.kind = Recorded::Purge;
        for (std::size_t i = 2; i < w.size(); i++) {
            unsigned flag = 0;
            for (const auto& p : kPurgeWords)
                if (w[i] == p.word) flag = p.flag;
            if (!flag) {
                error = "purge takes rx, tx, rx-abort and tx-abort, not '" + std::string(w[i]) + "'";
                return false;
            }
            e.value |= flag;
        }
        return true;
    }
    if (name == "dropped") {
        e.kind = Recorded::Dropped;
        unsigned long long n = 0;
        auto [end, ec] = std::from_chars(w.size() == 3 ? w[2].data() : nullptr,
                                         w.size() == 3 ? w[2].data() + w[2].size() : nullptr, n);
        if (args != 1 || ec != std::errc() || end != w[2].data() + w[2].size() || n == 0 ||
            n > 0xFFFFFFFFu) {
            error = "dropped needs the number of events lost";
            return false;
        }
        e.value = static_cast<unsigned>(n);
        return true;
    }
    error = "unknown event '" + std::string(name) + "'";
    return false;
}

// " C0 A1 80 80"
void append_hex(std::string& out, const std::uint8_t* bytes, std::size_t n) {
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; i++) {
        out += ' ';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
}

// Writes a script line.
void put(std::string& out, const std::string& line) {
    out += line;
    out += '\n';
}

} // namespace

std::string recording_header() {
    return std::string(kRecordingFormat) + " " + std::to_string(kRecordingVersion) + "\n";
}

std::string recording_line(time_us t, std::string_view what, const std::uint8_t* bytes,
                           std::size_t n) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "+%lld.%03lld ", static_cast<long long>(t / 1000),
                  static_cast<long long>(t % 1000));
    std::string line = stamp;
    line.reserve(line.size() + what.size() + 3 * n + 1);
    line += what;
    append_hex(line, bytes, n);
    line += '\n';
    return line;
}

std::string purge_words(unsigned flags) {
    std::string words = "purge";
    for (const auto& p : kPurgeWords)
        if (flags & p.flag) words += std::string(" ") + p.word;
    return words;
}

bool parse_recording(std::string_view text, std::string_view name, std::vector<Recorded>& out,
                     std::string& error) {
    std::vector<Recorded> events;
    int number = 0;
    bool header = false;
    std::size_t pos = 0;
    auto fail = [&](const std::string& why) {
        error = std::string(name) + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (pos < text.size()) {
        std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        number++;
        auto w = split_words(line);
        if (w.empty() || w[0].starts_with('#')) continue;
        if (!header) {
            if (w.size() != 2 || w[0] != kRecordingFormat)
                return fail("not a recording of the line (it starts with the line '" +
                            recording_header().substr(0, recording_header().size() - 1) + "')");
            if (w[1] != std::to_string(kRecordingVersion))
                return fail("version " + std::string(w[1]) +
                            " of the recording is not known here (this one reads version " +
                            std::to_string(kRecordingVersion) + ")");
            header = true;
            continue;
        }
        Recorded e;
        std::string why;
        if (!parse_event(w, e, why)) return fail(why);
        e.line = number;
        events.push_back(std::move(e));
    }
    if (!header) {
        number = std::max(number, 1);
        return fail("empty: not a recording of the line");
    }
    out = std::move(events);
    return true;
}

// Each act of the driver becomes an await; each read's bytes a `raw`, placed after the await
// before it so that its last byte comes as long after that act as it did in the recording
// (the bytes before it back to back at 1200 baud, as the pad sends them). A read the device
// failed becomes an unplug, for as long as the reads kept failing.
std::string replay_script(const std::vector<Recorded>& events) {
    std::string out = "# the pad of a recording of the line\nanswer off\n";
    if (events.empty()) return out;
    time_us anchor = events.front().t; // the driver's last act, where the stretch is timed from
    double at = double(anchor);        // when the wire is free again, in the stretch
    time_us waited = 0;                // what the waits since the anchor add up to
    time_us last_purge = anchor - kOnePurgeUs;
    std::uint8_t written[5] = {};
    int written_len = 0;
    bool failing = false;
    auto await = [&](const char* what, time_us t) {
        put(out, std::string("await ") + what);
        anchor = t;
        at = std::max(at, double(t));
        waited = 0;
    };
    // A wait up to `t` (to the microsecond from the anchor, rounded up).
    auto wait_until = [&](double t) {
        time_us us = static_cast<time_us>(std::ceil(t - double(anchor) - 1e-6));
        if (us <= waited) return;
        time_us left = us - waited;
        while (left > 0) { // a wait has a longest
            time_us step = std::min<time_us>(left, time_us(kMaxReplayMs) * 1000);
            char text[48];
            std::snprintf(text, sizeof text, "wait %lld.%03lld", static_cast<long long>(step / 1000),
                          static_cast<long long>(step % 1000));
            put(out, text);
            left -= step;
        }
        waited = us;
    };
    for (std::size_t i = 0; i < events.size(); i++) {
        const Recorded& e = events[i];
        if (e.kind == Recorded::Read || e.kind == Recorded::Timeout) failing = false;
        switch (e.kind) {
        case Recorded::Purge:
            if (e.t - last_purge >= kOnePurgeUs) await("purge", e.t);
            last_purge = e.t;
            break;
        case Recorded::Dtr:
            await("dtr", e.t);
            break;
        case Recorded::Rts:
            await("rts", e.t);
            break;
        case Recorded::Write: {
            bool hello = false;
            for (std::uint8_t b : e.bytes) {
                if (written_len == 5) {
                    std::copy(written + 1, written + 5, written);
                    written_len = 4;
                }
                written[written_len++] = b;
                if (written_len == 5 && std::equal(written, written + 5, kHello)) {
                    written_len = 0;
                    hello = true;
                }
            }
            if (hello) await("hello", e.t);
            break;
        }
        case Recorded::Read: {
            double send = std::max(double(e.t) - kByteUs * double(e.bytes.size()), at);
            wait_until(send);
            std::string raw = "raw";
            append_hex(raw, e.bytes.data(), e.bytes.size());
            put(out, raw);
            at = send + kByteUs * double(e.bytes.size());
            break;
        }
        case Recorded::Failed: {
            if (failing) break;
            failing = true;
            // Out until the read that worked again began: by the driver's act before it (the
            // probe's purge or lines), a little early rather than late; for good if no read
            // ever worked again.
            time_us back = -1;
            for (std::size_t j = i + 1; j < events.size() && back < 0; j++)
                if (events[j].kind == Recorded::Read || events[j].kind == Recorded::Timeout)
                    back = events[j - 1].t - 1000;
            if (back < 0) {
                put(out, "unplug");
                break;
            }
            // Pulled out once the bytes before it are through: the read that failed began
            // after them, and failed only at its time-out.
            wait_until(at + 1000);
            time_us now = anchor + waited; // where the script is
            long long ms = std::clamp<long long>((back - now) / 1000, 1, kMaxReplayMs);
            put(out, "unplug " + std::to_string(ms));
            waited += ms * 1000;
            at = std::max(at, double(anchor + waited));
            break;
        }
        case Recorded::Open:
        case Recorded::Close:
        case Recorded::Timeout:
        case Recorded::Dropped:
            break;
        }
    }
    return out;
}

bool load_replay(const std::string& path, Script& out, std::string& error,
                 std::uint64_t* dropped) {
    std::string text;
    if (!read_text_file(path, kMaxRecordingBytes, "a recording of the line", text, error))
        return false;
    std::vector<Recorded> events;
    if (!parse_recording(text, path, events, error)) return false;
    if (dropped) {
        *dropped = 0;
        for (const Recorded& e : events)
            if (e.kind == Recorded::Dropped) *dropped += e.value;
    }
    return parse_script(replay_script(events), path + " (as a script)", out, error);
}

} // namespace sim
