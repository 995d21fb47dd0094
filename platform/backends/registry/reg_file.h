// The hive as a .reg text file ("Windows Registry Editor Version 5.00"), written so that every
// value reads back with its type tag and bytes unchanged:
//   "Name"="text"            REG_SZ that is plain text with one terminating null
//   "Name"=dword:00000003    REG_DWORD of exactly 4 bytes
//   "Name"=hex:01,02         REG_BINARY
//   "Name"=hex(4):26,28,...  any other type (its number in hex) or size
//   @=...                    the key's default value
// Written as UTF-8 with LF line ends; read as UTF-8 (with or without a BOM) or UTF-16LE with a
// BOM, CR LF or LF, ';' comments, and hex lists continued over lines with a trailing '\'.
// The deletion forms "[-KEY]" and "Name"=- are understood as an import does.
#pragma once

#include "registry/hive.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

// Reads a .reg file's bytes into hive. On failure returns the reason, such as
// "line 7: bad hex byte", and hive holds whatever was read before it. Files larger than
// kMaxRegFileBytes and values larger than kMaxValueBytes are refused.
std::optional<std::string> parse_reg_file(std::string_view bytes, Hive& hive);

// The whole hive as a .reg file; keys and values in a fixed order (sorted by folded name).
std::string format_reg_file(const Hive& hive);

} // namespace platform
