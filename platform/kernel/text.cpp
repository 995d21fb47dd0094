// wsprintfW and swscanf on 16-bit text; UTF-16 and UTF-8; ASCII case.
#include "kernel/text.h"

#include <windows.h>
#include <wchar.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace {

// Formats and scans 16-bit text with a small printf and scanf subset, and converts between UTF-16
// and UTF-8. wsprintfW builds its whole result in a string before touching the caller's buffer,
// while swscanf walks the format and the input side by side and writes straight to the caller's
// targets. The four conversions at the end share one loop, convert, which pairs a decoder that
// yields a code point with an appender that writes it. The decoders do all the validity checks and
// report bad input as length 0; the appenders trust what they are given. No state outlives a call.
constexpr int kWsprintfMax = 1024; // the platform's own limit, terminator not counted

// Appends one number padded to width, which is a minimum and never cuts digits. Callers pass the
// magnitude and the sign apart, so the minus can go before zero padding but after space padding:
// -42 in width 6 gives "-00042" with zero set and "   -42" without. When left is set, zero is
// ignored and spaces follow the digits.
void put_number(std::u16string& out, std::uint64_t value, bool negative, int base, bool upper,
                bool left, bool zero, int width) {
    char16_t digits[32];
    int n = 0;
    // Digits come out lowest first and are emitted in reverse below. Testing at the end of the
    // loop makes the value 0 produce one digit instead of none.
    do {
        int d = static_cast<int>(value % base);
        digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : (upper ? u'A' : u'a') + d - 10);
        value /= base;
    } while (value);
    int len = n + (negative ? 1 : 0);
    int pad = width > len ? width - len : 0;
    if (!left && !zero) out.append(pad, u' ');
    if (negative) out.push_back(u'-');
    if (!left && zero) out.append(pad, u'0');
    while (n) out.push_back(digits[--n]);
    if (left) out.append(pad, u' ');
}

} // namespace

// Returns the number of units written, not counting the terminator, or 0 when either pointer is
// null. Each conversion takes its argument from the list in format order, so the types passed must
// match the letters. An unknown letter takes no argument, and the conversions after it read on
// from the same place.
int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
    if (!lpOut || !lpFmt) return 0;
    std::u16string out;
    va_list ap;
    va_start(ap, lpFmt);
    for (const WCHAR* p = lpFmt; *p; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        ++p;
        bool left = false, zero = false;
        // Flags may come in any order and may repeat. A 0 here is a flag, whereas a 0 after the
        // first nonzero digit belongs to the width, as in %-010d, which gives left, zero and width
        // 10.
        for (;; ++p) {
            if (*p == u'-') left = true;
            else if (*p == u'0') zero = true;
            else break;
        }
        int width = 0;
        while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
        int precision = -1;
        if (*p == u'.') {
            precision = 0;
            ++p;
            while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
        }
        bool is_long = false;
        if (*p == u'l' || *p == u'h') {
            is_long = *p == u'l';
            ++p;
        }
        (void)is_long; // int and long are both 32 bits in this program's printf use
        switch (*p) {
        case u'd':
        case u'i': {
            // Widened to 64 bits before negation, because -2147483648 has no positive counterpart
            // in a 32-bit int.
            std::int64_t v = va_arg(ap, int);
            put_number(out, v < 0 ? static_cast<std::uint64_t>(-v) : v, v < 0, 10, false, left,
                       zero, width);
            break;
        }
        case u'u':
            put_number(out, va_arg(ap, unsigned), false, 10, false, left, zero, width);
            break;
        case u'x':
        case u'X':
            put_number(out, va_arg(ap, unsigned), false, 16, *p == u'X', left, zero, width);
            break;
        case u'c': {
            // A 16-bit character passed through the ellipsis arrives promoted to int, so it has to
            // be read as one.
            char16_t c = static_cast<char16_t>(va_arg(ap, int));
            int pad = width > 1 ? width - 1 : 0;
            if (!left) out.append(pad, u' ');
            out.push_back(c);
            if (left) out.append(pad, u' ');
            break;
        }
        case u's': {
            const WCHAR* s = va_arg(ap, const WCHAR*);
            std::u16string text = s ? std::u16string(s) : std::u16string(u"(null)");
            // Precision caps the text before padding is worked out: "%5.2s" with "abc" gives three
            // spaces and "ab". It stays -1 when the format has no dot, which leaves the text
            // whole.
            if (precision >= 0 && text.size() > static_cast<size_t>(precision))
                text.resize(precision);
            int pad = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
            if (!left) out.append(pad, u' ');
            out += text;
            if (left) out.append(pad, u' ');
            break;
        }
        case u'%':
            out.push_back(u'%');
            break;
        case 0:
            // Stepping back makes the loop's own ++p land on the terminator again; without it the
            // loop would walk past the end of the format.
            --p; // a lone % at the end: stop
            break;
        default:
            out.push_back(*p); // unknown conversions print their letter, as the platform does
            break;
        }
    }
    va_end(ap);
    // Longer results are cut to 1024 units, so with the terminator at most 1025 units reach lpOut.
    // The buffer's real size is unknown here, and the caller must provide room for the result.
    if (out.size() > static_cast<size_t>(kWsprintfMax)) out.resize(kWsprintfMax);
    out.copy(lpOut, out.size());
    lpOut[out.size()] = 0;
    return static_cast<int>(out.size());
}

namespace {

bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Returns -1 for anything that is not a digit in this base. Letters count on from 10, so 'f' is 15
// and accepted in base 16, while 'g' is 16 and refused.
int digit_value(char16_t c, int base) {
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'z') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z') d = c - u'A' + 10;
    return d < base ? d : -1;
}

} // namespace

// Returns how many targets were stored, or -1 for a null argument or when the input runs out
// before the first conversion. The scan stops at the first mismatch, and targets filled before it
// keep their values. A conversion suppressed with * reads input but takes no argument and is not
// counted.
int swscanf(const WCHAR* buffer, const WCHAR* format, ...) {
    if (!buffer || !format) return -1;
    va_list ap;
    va_start(ap, format);
    const WCHAR* in = buffer;
    int stored = 0;
    bool converted_any = false;
    for (const WCHAR* f = format; *f; ++f) {
        // One space in the format matches any run of white space in the input, including none.
        if (is_space(*f)) {
            while (is_space(*in)) ++in;
            continue;
        }
        if (*f != u'%') {
            if (*in != *f) break;
            ++in;
            continue;
        }
        ++f;
        if (*f == u'%') {
            while (is_space(*in)) ++in;
            if (*in != u'%') break;
            ++in;
            continue;
        }
        bool suppress = false;
        if (*f == u'*') {
            suppress = true;
            ++f;
        }
        int width = 0;
        while (*f >= u'0' && *f <= u'9') width = width * 10 + (*f++ - u'0');
        bool is_long = false, is_short = false;
        if (*f == u'l') { is_long = true; ++f; }
        else if (*f == u'h') { is_short = true; ++f; }
        (void)is_long;
        char16_t conv = *f;
        if (!conv) break;
        if (conv != u'c') {
            while (is_space(*in)) ++in;
        }
        // Running out of input counts as -1 only while nothing has been converted; after that the
        // count so far is returned. A suppressed conversion is enough to rule out -1, which is why
        // converted_any is kept apart from stored.
        if (!*in) {
            if (!converted_any) stored = -1;
            break;
        }
        // With no width given, %c takes exactly one unit and the others get a bound large enough
        // to act as no limit.
        if (width == 0) width = conv == u'c' ? 1 : 1 << 30;
        if (conv == u'd' || conv == u'i' || conv == u'u' || conv == u'x' || conv == u'X') {
            int base = (conv == u'x' || conv == u'X') ? 16 : 10;
            const WCHAR* start = in;
            bool negative = false;
            int left = width;
            // The sign uses up one unit of the width, so "%3d" on "-1234" reads -12 and leaves
            // "34" in the input.
            if ((*in == u'-' || *in == u'+') && base == 10 && left > 0) {
                negative = *in == u'-';
                ++in;
                --left;
            }
            std::uint64_t value = 0;
            int digits = 0;
            while (left > 0 && digit_value(*in, base) >= 0) {
                value = value * base + digit_value(*in, base);
                ++in;
                --left;
                ++digits;
            }
            if (digits == 0) {
                in = start;
                break; // no digit: the target is left as it was
            }
            converted_any = true;
            if (!suppress) {
                // The unsigned subtraction wraps, and its low 32 bits are the two's complement
                // form: 5 with a minus becomes 0xFFFFFFFB, which reads back as -5 through an int
                // pointer.
                std::uint32_t v = static_cast<std::uint32_t>(negative ? 0 - value : value);
                if (is_short) *va_arg(ap, std::uint16_t*) = static_cast<std::uint16_t>(v);
                else *va_arg(ap, std::uint32_t*) = v;
                ++stored;
            }
        } else if (conv == u'c') {
            // %c copies units without skipping white space first and adds no terminator, unlike %s
            // below.
            WCHAR* out = suppress ? nullptr : va_arg(ap, WCHAR*);
            int n = 0;
            while (n < width && *in) {
                if (out) out[n] = *in;
                ++n;
                ++in;
            }
            converted_any = true;
            if (out) ++stored;
        } else if (conv == u's') {
            WCHAR* out = suppress ? nullptr : va_arg(ap, WCHAR*);
            int n = 0;
            while (n < width && *in && !is_space(*in)) {
                if (out) out[n] = *in;
                ++n;
                ++in;
            }
            if (out) {
                // The terminator is not part of the width, so the target of "%8s" needs room for
                // nine units.
                out[n] = 0;
                ++stored;
            }
            converted_any = true;
        } else {
            break;
        }
    }
    va_end(ap);
    return stored;
}

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at text[i] and the units it takes; 0 units for an unpaired surrogate.
std::size_t decode_utf16(std::u16string_view text, std::size_t i, char32_t& c) {
    c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
        // Each surrogate carries ten bits, offset by 0x10000. For D83D DE00 that is 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        return 2;
    }
    return c >= 0xD800 && c <= 0xDFFF ? 0 : 1;
}

// The code point at text[i] and the bytes it takes; 0 bytes when no well-formed sequence
// starts there.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& c) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        c = b & 0x07;
    } else {
        // Covers stray continuation bytes, C0 and C1, which could only start overlong forms, and
        // F5 upwards, which would pass U+10FFFF.
        return 0;
    }
    if (text.size() - i <= extra) return 0;
    for (std::size_t k = 1; k <= extra; k++) {
        auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (cont & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return extra + 1;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The inverse of decode_utf16: 0x1F600 less 0x10000 is 0xF600, whose top ten bits give D83D and
// low ten bits DE00.
void append_utf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// One pass of either kind: `lossy` puts U+FFFD for a bad unit and goes on, else it fails.
template <class Out, class In, class Decode, class Append>
std::optional<Out> convert(In text, bool lossy, Decode decode, Append append) {
    Out out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        std::size_t n = decode(text, i, c);
        if (n == 0) {
            if (!lossy) return std::nullopt;
            c = kReplacement;
            // Skipping a single unit keeps any good text right after the bad one. A cut-off E2 82
            // therefore yields two replacements, and "A" following it still comes through.
            n = 1; // resynchronise on the next unit
        }
        append(out, c);
        i += n;
    }
    return out;
}

} // namespace

std::optional<std::string> to_utf8(std::u16string_view text) {
    return convert<std::string>(text, false, decode_utf16, append_utf8);
}

std::optional<std::u16string> from_utf8(std::string_view text) {
    return convert<std::u16string>(text, false, decode_utf8, append_utf16);
}

std::string utf8_of(std::u16string_view text) {
    // Dereferencing is sound because convert returns an empty optional only when lossy is false.
    return *convert<std::string>(text, true, decode_utf16, append_utf8);
}

std::u16string utf16_of(std::string_view text) {
    return *convert<std::u16string>(text, true, decode_utf8, append_utf16);
}

namespace {

template <class Text> Text lower(typename Text::const_pointer begin, std::size_t size) {
    Text out(begin, size);
    for (auto& c : out)
        c = ascii_lower(c);
    return out;
}

template <class View> bool iequal(View a, View b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

} // namespace

std::u16string ascii_lower(std::u16string_view text) {
    return lower<std::u16string>(text.data(), text.size());
}

std::string ascii_lower(std::string_view text) {
    return lower<std::string>(text.data(), text.size());
}

bool ascii_iequal(std::u16string_view a, std::u16string_view b) {
    return iequal(a, b);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return iequal(a, b);
}

} // namespace platform
