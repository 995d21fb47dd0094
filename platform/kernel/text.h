// 16-bit text and UTF-8. Two pairs of conversions over one coder:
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

} // namespace platform
