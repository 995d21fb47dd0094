// 16-bit text and UTF-8, and ASCII case. Two pairs of conversions over one coder:
// - strict: an unpaired surrogate or malformed UTF-8 (overlong forms, surrogates, code points
//   past U+10FFFF, a cut-off sequence) fails, for what must read back exactly as it was
//   stored (the registry's file);
// - lossy: each unpaired surrogate, and each byte that does not start a well-formed sequence,
//   becomes U+FFFD, for what is only shown or typed (window titles, text input, glyphs).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::optional<std::string> to_utf8(std::u16string_view text);
std::optional<std::u16string> from_utf8(std::string_view text);

std::string utf8_of(std::u16string_view text);
std::u16string utf16_of(std::string_view text);

// ASCII case, the only case the platform's names ignore (class names, window titles for
// FindWindowW, resource names, "COM1:", the .reg file's words, --set words): A-Z and a-z
// alone, whatever the locale; every other unit is itself.
constexpr char16_t ascii_lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::u16string ascii_lower(std::u16string_view text);
std::string ascii_lower(std::string_view text);
// Equal but for ASCII case.
bool ascii_iequal(std::u16string_view a, std::u16string_view b);
bool ascii_iequal(std::string_view a, std::string_view b);

} // namespace platform
