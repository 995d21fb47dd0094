// The .reg reader: any bytes, as a user's edited settings file may hold. Whatever it accepts, even
// in part before a bad line, must write out as a file that reads back to the same hive, and
// every refusal is one line.
#include "backends/registry/reg_file.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::Hive hive;
    std::optional<std::string> error = platform::parse_reg_file(bytes, hive);
    if (error) fuzz::check(fuzz::one_line(*error), "a refusal is one line: '" + *error + "'");

    std::string text = platform::format_reg_file(hive);
    platform::Hive again;
    std::optional<std::string> reread = platform::parse_reg_file(text, again);
    fuzz::check(!reread, "the written file reads back: " + reread.value_or("") + "\n" + text);
    std::string text_again = platform::format_reg_file(again);
    fuzz::check(text_again == text,
                "the file read back writes the same:\n" + text + "---\n" + text_again);
    return 0;
}
