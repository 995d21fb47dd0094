#include "script.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

constexpr int kMaxMs = 24 * 3600 * 1000;
constexpr int kMaxNoise = 4096;
constexpr int kMaxReply = 1024;
constexpr std::streamoff kMaxScriptBytes = 1 << 20;

} // namespace

std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r'))
            i++;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r')
            j++;
        if (j > i) words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

namespace {

// The whole word must be a decimal number: "12x" stops early and fails, as do "+5", an empty word
// and a value too big for int. On failure out keeps its old value.
bool to_int(std::string_view w, int low, int high, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || v < low || v > high) return false;
    out = v;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string range(int low, int high) {
    return "from " + std::to_string(low) + " to " + std::to_string(high);
}

} // namespace

bool append_hex_bytes(std::string_view h, std::vector<std::uint8_t>& out, std::string& error) {
    if (h.size() % 2 != 0) {
        error = "'"; // built by appends: g++ 12 at -O3 warns falsely on "..." + string
        error += h;
        error += "' is not whole bytes in hexadecimal";
        return false;
    }
    for (size_t k = 0; k < h.size(); k += 2) {
        int hi = hex_digit(h[k]), lo = hex_digit(h[k + 1]);
        if (hi < 0 || lo < 0) {
            error = "'" + std::string(h) + "' is not hexadecimal";
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

bool parse_command(std::string_view line, Command& c, std::string& error) {
    auto w = split_words(line);
    if (w.empty()) {
        error = "empty command";
        return false;
    }
    std::string_view name = w[0];
    auto args = [&](size_t n) {
        if (w.size() - 1 == n) return true;
        error = std::string(name) + " takes " + std::to_string(n) +
                (n == 1 ? " argument" : " arguments");
        return false;
    };
    c = Command{};
    if (name == "stick") {
        c.op = Op::Stick;
        if (!args(2)) return false;
        if (!to_int(w[1], -64, 63, c.a) || !to_int(w[2], -64, 63, c.b)) {
            error = "stick needs X and Y " + range(-64, 63);
            return false;
        }
    } else if (name == "press" || name == "release") {
        c.op = name == "press" ? Op::Press : Op::Release;
        if (!args(1)) return false;
        if (!to_int(w[1], 1, 10, c.a)) {
            error = std::string(name) + " needs a button " + range(1, 10);
            return false;
        }
    } else if (name == "wait" || name == "silence") {
        c.op = name == "wait" ? Op::Wait : Op::Silence;
        if (!args(1)) return false;
        // A wait may be timed to the microsecond (wait 116.667), as a replay needs.
        std::string_view ms = w[1], us;
        if (auto dot = ms.find('.'); dot != std::string_view::npos && c.op == Op::Wait) {
            us = ms.substr(dot + 1);
            ms = ms.substr(0, dot);
        }
        bool fraction_ok = us.empty() || (us.size() == 3 && to_int(us, 0, 999, c.b) &&
                                          us.find_first_not_of("0123456789") == us.npos);
        if (!to_int(ms, 0, kMaxMs, c.a) || !fraction_ok) {
            error = std::string(name) + " needs milliseconds " + range(0, kMaxMs);
            return false;
        }
    } else if (name == "noise") {
        c.op = Op::Noise;
        if (!args(1)) return false;
        if (!to_int(w[1], 1, kMaxNoise, c.a)) {
            error = "noise needs a byte count " + range(1, kMaxNoise);
            return false;
        }
    } else if (name == "reply") {
        c.op = Op::Reply;
        if (!args(1)) return false;
        if (!to_int(w[1], 0, kMaxReply, c.a)) {
            error = "reply needs a byte count " + range(0, kMaxReply);
            return false;
        }
    } else if (name == "raw") {
        c.op = Op::Raw;
        if (w.size() < 2) {
            error = "raw needs at least one byte in hexadecimal";
            return false;
        }
        for (size_t i = 1; i < w.size(); i++)
            if (!append_hex_bytes(w[i], c.bytes, error)) return false;
    } else if (name == "unplug") {
        c.op = Op::Unplug;
        c.a = kForGood;
        if (w.size() > 2) {
            error = "unplug takes 0 or 1 arguments";
            return false;
        }
        if (w.size() == 2 && !to_int(w[1], 1, kMaxMs, c.a)) {
            error = "unplug needs milliseconds " + range(1, kMaxMs);
            return false;
        }
    } else if (name == "await") {
        c.op = Op::Await;
        static const char* const acts[kActs] = {"hello", "purge", "dtr", "rts"};
        c.a = -1;
        for (int k = 0; k < kActs && w.size() == 2; k++)
            if (w[1] == acts[k]) c.a = k;
        if (c.a < 0) {
            error = "await needs one of hello, purge, dtr, rts";
            return false;
        }
    } else if (name == "answer") {
        c.op = Op::Answer;
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) {
            error = "answer needs on or off";
            return false;
        }
        c.a = w[1] == "on";
    } else if (name == "loop") {
        c.op = Op::Loop;
        if (!args(0)) return false;
    } else {
        error = "unknown command '" + std::string(name) + "'";
        return false;
    }
    return true;
}

bool parse_script(std::string_view text, std::string_view name, Script& out, std::string& error) {
    Script s;
    int number = 0;
    bool time_passes = false; // a loop must let time pass, or it would run for ever at once
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        number++;
        if (size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        if (split_words(line).empty()) continue;
        Command c;
        std::string why;
        if (!parse_command(line, c, why)) {
            error = std::string(name) + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        if ((c.op == Op::Wait || c.op == Op::Silence || c.op == Op::Unplug) && c.a > 0)
            time_passes = true;
        if (c.op == Op::Loop && !time_passes) {
            error = std::string(name) + ":" + std::to_string(number) +
                    ": loop needs a wait or silence of more than 0 ms before it";
            return false;
        }
        c.line = number;
        s.commands.push_back(std::move(c));
        if (end == text.size()) break;
    }
    out = std::move(s);
    return true;
}

bool read_text_file(const std::string& path, std::streamoff limit, std::string_view what,
                    std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    if (in.tellg() > limit) {
        error = path + ": larger than " + std::to_string(limit >> 20) + " MiB, not " +
                std::string(what);
        return false;
    }
    in.seekg(0);
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    text = std::move(all).str();
    return true;
}

bool load_script(const std::string& path, Script& out, std::string& error) {
    std::string text;
    return read_text_file(path, kMaxScriptBytes, "a pad script", text, error) &&
           parse_script(text, path, out, error);
}

} // namespace sim
