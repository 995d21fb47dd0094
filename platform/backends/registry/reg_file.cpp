// The .reg text format: parse_reg_file and format_reg_file.
#include "backends/registry/reg_file.h"

#include "kernel/text.h"

#include <cstdio>
#include <vector>

namespace platform {

namespace {

// Turns .reg text into hive entries and back. Reading checks the size, decodes the bytes to UTF-8,
// splits them into lines and makes one pass, in which a key line selects the current key and the
// value lines below it set or erase that key's values; the first error ends the pass and is
// returned with its line number. Writing walks down from each root, a key before its subkeys, and
// falls back to a hex list for a value that the dword or string form could not give back exactly.
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes a prefix, ignoring ASCII case.
bool take_prefix(std::string_view& s, std::string_view prefix) {
    // substr clamps to the length of s, so a text shorter than the prefix is no error. On a
    // mismatch s is untouched, which lets value() try one form after another.
    if (!ascii_iequal(s.substr(0, prefix.size()), prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Up to 8 hex digits (at least one) as a 32-bit number.
bool take_hex_number(std::string_view& s, DWORD& out) {
    std::size_t n = 0;
    out = 0;
    while (n < s.size() && hex_digit(s[n]) >= 0) {
        // A ninth digit is refused even after leading zeros, since the shift would push the top
        // digit out of the 32 bits.
        if (n == 8) return false;
        out = (out << 4) | static_cast<DWORD>(hex_digit(s[n]));
        n++;
    }
    // What follows the digits is left for the caller to judge: "1f):" gives 0x1f and leaves "):".
    s.remove_prefix(n);
    return n > 0;
}

class Parser {
  public:
    Parser(std::string_view text, Hive& hive) : hive_(hive) {
        std::size_t start = 0;
        // With <= a final line end yields one more, empty line: "a\n" gives "a" and "". Empty text
        // gives one empty line, so lines_ is never empty.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            start = end + 1;
        }
    }

    std::optional<std::string> run() {
        while (next_ < lines_.size() && trim(lines_[next_]).empty())
            next_++;
        if (next_ == lines_.size()) return fail_at(1, "empty file, no registry header");
        if (trim(lines_[next_]) != kRegFileHeader)
            return fail("not a registry file (no \"Windows Registry Editor Version 5.00\")");
        next_++;
        while (next_ < lines_.size()) {
            std::string_view line = trim(lines_[next_]);
            std::optional<std::string> error;
            if (line.empty() || line.front() == ';') {
                // blank line or comment
            } else if (line.front() == '[') {
                error = section(line);
            } else if (line.front() == '"' || line.front() == '@') {
                error = value(line);
            } else {
                error = fail("unexpected text");
            }
            if (error) return error;
            // hex_list may have moved next_ to the last line of a continued value, so this step
            // passes the whole value and not just its first line.
            next_++;
        }
        return std::nullopt;
    }

  private:
    std::optional<std::string> fail_at(std::size_t line, const char* reason) {
        char text[160];
        std::snprintf(text, sizeof text, "line %zu: %s", line, reason);
        return std::string(text);
    }
    // next_ counts from 0 and the reported lines from 1. Inside a continued hex list next_ is
    // already on the continued line, so that line is the one named.
    std::optional<std::string> fail(const char* reason) { return fail_at(next_ + 1, reason); }

    std::optional<std::string> section(std::string_view line) {
        if (line.size() < 2 || line.back() != ']') return fail("key line without a closing ']'");
        std::string_view inner = line.substr(1, line.size() - 2);
        bool removal = !inner.empty() && inner.front() == '-';
        if (removal) inner.remove_prefix(1);
        // "[ROOT\A\B]" gives the root "ROOT" and the rest "\A\B", whose leading backslash is
        // dropped before append_path. Without a backslash find returns npos, the whole text is the
        // root and the rest is empty: the line names the root itself.
        std::string_view root = inner.substr(0, inner.find('\\'));
        KeyPath path;
        path.root = -1;
        for (int i = 0; i < kRootCount; i++) {
            if (ascii_iequal(root, kRootNames[i])) path.root = i;
        }
        if (path.root < 0) return fail("unknown root key");
        auto rest = from_utf8(inner.substr(root.size()));
        if (!rest || (!rest->empty() && !append_path(path, std::u16string_view(*rest).substr(1))))
            return fail("bad key name");
        if (removal) {
            hive_.remove(path);
            // The old current key may have gone with the removed one. Clearing the pointer also
            // makes a value line directly below a removal an error, "value outside a key".
            current_ = nullptr;
        } else {
            current_ = hive_.create(path, nullptr);
        }
        return std::nullopt;
    }

    // A quoted text with \\ and \" escapes, starting at s's opening quote.
    std::optional<std::u16string> quoted(std::string_view& s) {
        std::string text;
        std::size_t i = 1;
        for (;; i++) {
            if (i >= s.size()) return std::nullopt;
            // Working byte by byte cannot split a character: in UTF-8 the quote and the backslash
            // never occur inside a multi-byte sequence.
            char c = s[i];
            if (c == '"') break;
            if (c == '\\') {
                if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
                c = s[++i];
            }
            text.push_back(c);
        }
        s.remove_prefix(i + 1);
        return from_utf8(text);
    }

    std::optional<std::string> value(std::string_view line) {
        if (!current_) return fail("value outside a key");
        std::u16string name;
        // '@' leaves the name empty, and so does a quoted "": both stand for the key's default
        // value.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else {
            auto q = quoted(line);
            if (!q) return fail("bad value name");
            name = std::move(*q);
        }
        if (!valid_value_name(name)) return fail("bad value name");
        line = trim(line);
        if (line.empty() || line.front() != '=') return fail("'=' expected after the value name");
        line = trim(line.substr(1));

        RegValue v;
        // Only a bare - deletes; "-" in quotes is a one-character string. Deleting a value that is
        // not there is no error.
        if (line == "-") {
            current_->values.erase(fold_name(name));
            return std::nullopt;
        }
        if (!line.empty() && line.front() == '"') {
            auto text = quoted(line);
            if (!text || !trim(line).empty()) return fail("bad string value");
            // The limit is on stored bytes: two for each UTF-16 unit, plus the terminating null.
            // With 1 MiB the longest text is 524287 units.
            if ((text->size() + 1) * 2 > kMaxValueBytes) return fail("value larger than 1 MiB");
            v.type = REG_SZ;
            for (char16_t c : *text) {
                // Low byte first, so 'A' (U+0041) is stored as 41 00.
                v.data.push_back(static_cast<BYTE>(c & 0xFF));
                v.data.push_back(static_cast<BYTE>(c >> 8));
            }
            v.data.push_back(0);
            v.data.push_back(0);
        } else if (take_prefix(line, "dword:")) {
            DWORD n;
            if (!take_hex_number(line, n) || !trim(line).empty()) return fail("bad dword value");
            v.type = REG_DWORD;
            // Stored low byte first: dword:00000003 becomes 03 00 00 00.
            for (int i = 0; i < 4; i++)
                v.data.push_back(static_cast<BYTE>(n >> (8 * i)));
        } else if (take_prefix(line, "hex")) {
            // Plain "hex:" keeps this type; "hex(n):" replaces it with n, whatever the number, and
            // the byte count is not checked against it.
            v.type = REG_BINARY;
            if (take_prefix(line, "(")) {
                if (!take_hex_number(line, v.type) || !take_prefix(line, ")"))
                    return fail("bad value type");
            }
            if (!take_prefix(line, ":")) return fail("':' expected after hex");
            if (auto error = hex_list(line, v.data)) return error;
        } else {
            return fail("unknown kind of value data");
        }
        // Reached only when the whole value has parsed, so a bad value stores nothing of itself.
        set_value(*current_, name, v);
        return std::nullopt;
    }

    // Comma-separated bytes, possibly continued on the next lines with a trailing '\'.
    std::optional<std::string> hex_list(std::string_view s, std::vector<BYTE>& out) {
        for (;;) {
            s = trim(s);
            // The end is accepted before any byte, so "hex:" is a value of zero bytes, and also
            // after a comma, so "01," is one byte.
            if (s.empty()) return std::nullopt;
            if (s == "\\") {
                // A list continued onto nothing is a file cut short.
                if (next_ + 1 >= lines_.size() || trim(lines_[next_ + 1]).empty())
                    return fail("hex list continued onto nothing");
                // Moves the parser's own line position, so that run() does not read the continued
                // line again as a new entry.
                s = lines_[++next_];
                continue;
            }
            int hi = s.size() >= 2 ? hex_digit(s[0]) : -1;
            int lo = s.size() >= 2 ? hex_digit(s[1]) : -1;
            if (hi < 0 || lo < 0) return fail("bad hex byte");
            if (out.size() >= kMaxValueBytes) return fail("value larger than 1 MiB");
            out.push_back(static_cast<BYTE>(hi * 16 + lo));
            s = trim(s.substr(2));
            // After a byte comes a comma, a lone '\' or the end. "01,02" and "01\" followed by a
            // line "02" both give two bytes; "01 02" is refused.
            if (!s.empty() && s.front() == ',') {
                s.remove_prefix(1);
            } else if (!s.empty() && s != "\\") {
                return fail("',' expected between hex bytes");
            }
        }
    }

    Hive& hive_;
    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
    HiveKey* current_ = nullptr;
};

// The file's text as UTF-8, or the reason it is not text.
std::optional<std::string> decode(std::string_view bytes, std::string& text) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2) return "UTF-16 text of odd length";
        std::u16string wide;
        wide.reserve(bytes.size() / 2 - 1);
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would
            // otherwise be sign-extended and spoil the other half of the unit.
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        auto narrow = to_utf8(wide);
        if (!narrow) return "malformed UTF-16 text";
        text = std::move(*narrow);
    } else {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        // The conversion serves only as a check; its result is dropped and the original bytes are
        // kept.
        if (!from_utf8(bytes)) return "not UTF-8 text";
        text = bytes;
    }
    // This also catches UTF-16 without a byte order mark: its ASCII characters pass as UTF-8, but
    // every second byte is zero.
    if (text.find('\0') != std::string::npos) return "binary data (NUL characters)";
    return std::nullopt;
}

std::string utf8(std::u16string_view s) {
    return to_utf8(s).value_or(std::string());
}

std::string escaped(std::u16string_view s) {
    std::string out;
    for (char c : utf8(s)) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// A REG_SZ that reads back the same from "..." form: UTF-16 plain text with exactly one
// terminating null.
bool string_form(const RegValue& v, std::u16string& text) {
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return false;
    text.clear();
    // The bound leaves out the last unit, which must be the terminator: 41 00 00 00 gives "A", and
    // 00 00 alone gives an empty text.
    for (std::size_t i = 0; i + 2 < v.data.size(); i += 2)
        text.push_back(static_cast<char16_t>(v.data[i] | v.data[i + 1] << 8));
    return v.data[v.data.size() - 2] == 0 && v.data.back() == 0 && plain_text(text);
}

void format_value(std::string& out, const HiveKey::NamedValue& nv) {
    // Built by appends: g++ 12 at -O3 warns falsely on "..." + string.
    std::string line = "@=";
    if (!nv.name.empty()) {
        line = "\"";
        line += escaped(nv.name);
        line += "\"=";
    }
    const RegValue& v = nv.value;
    std::u16string text;
    char number[24];
    // A REG_DWORD of another size goes on to the hex(4) form below, since dword: always reads back
    // as 4 bytes.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD n =
            v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<DWORD>(v.data[3]) << 24;
        std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(n));
        line += number;
    } else if (string_form(v, text)) {
        line += '"';
        line += escaped(text);
        line += '"';
    } else {
        if (v.type == REG_BINARY) {
            line += "hex:";
        } else {
            std::snprintf(number, sizeof number, "hex(%x):", static_cast<unsigned>(v.type));
            line += number;
        }
        // Wrapped at 80 columns with a trailing '\', as the usual editor does.
        std::size_t column = line.size();
        for (std::size_t i = 0; i < v.data.size(); i++) {
            std::snprintf(number, sizeof number, "%02x", v.data[i]);
            line += number;
            column += 2;
            // No comma or line break follows the last byte, so the written list never ends in a
            // '\', which hex_list would refuse.
            if (i + 1 < v.data.size()) {
                line += ',';
                column++;
                // A byte and its comma take three columns, so a line at 76 grows to 79 and the '\'
                // makes 80. Continued lines start at 2 and break at 77, after 25 bytes. A long
                // value name can still push the first line past 80, with the break coming after
                // its first byte.
                if (column > 76) {
                    line += "\\\n  ";
                    column = 2;
                }
            }
        }
    }
    out += line;
    out += '\n';
}

void format_key(std::string& out, const HiveKey& key, const std::string& path, bool is_root) {
    // A root without values gets no section, as roots need no creating. A subkey without values is
    // still written, or it would be gone after the next read.
    if (!is_root || !key.values.empty()) {
        out += "[" + path + "]\n";
        for (const auto& [folded, nv] : key.values)
            format_value(out, nv);
        out += '\n';
    }
    // The folded name only sets the order; the path is built from the name as stored, so its
    // letter case survives.
    for (const auto& [folded, sub] : key.subkeys)
        format_key(out, *sub, path + "\\" + utf8(sub->name), false);
}

} // namespace

std::optional<std::string> parse_reg_file(std::string_view bytes, Hive& hive) {
    if (bytes.size() > kMaxRegFileBytes) return std::string("larger than 4 MiB");
    std::string text;
    if (auto error = decode(bytes, text)) return error;
    // The parser's lines are views into text, which therefore has to outlive it.
    return Parser(text, hive).run();
}

std::string format_reg_file(const Hive& hive) {
    std::string out(kRegFileHeader);
    // An empty hive comes out as the header and a blank line, which parse_reg_file accepts.
    out += "\n\n";
    for (int i = 0; i < kRootCount; i++)
        format_key(out, hive.root(i), kRootNames[i], true);
    return out;
}

} // namespace platform
