// The .res reader: any bytes as the program's resource image. Every record it accepts must lie
// inside the image and be found again by its type and name; every string a string-table block
// gives must lie inside its block. The template parsers then read every record's data, as the
// resource calls would hand it to them.
#include "resources/resource_table.h"
#include "resources/templates.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool inside(const void* p, std::size_t n, const BYTE* begin, std::size_t size) {
    auto* b = static_cast<const BYTE*>(p);
    return n == 0 || (b >= begin && b <= begin + size && n <= std::size_t(begin + size - b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A vector's storage is aligned as the table requires of an image.
    std::vector<BYTE> image(data, data + size);
    platform::ResourceTable table;
    std::string error;
    if (!table.parse(image, &error)) {
        fuzz::check(fuzz::one_line(error), "a refusal is one line: '" + error + "'");
        fuzz::check(table.entries().empty(), "a refused image leaves the table empty");
        return 0;
    }

    for (const platform::ResourceEntry& e : table.entries()) {
        fuzz::check(inside(e.data.data(), e.data.size(), image.data(), image.size()),
                    "a record's data lies inside the image");
        const platform::ResourceEntry* found = table.find(e.type, e.name);
        fuzz::check(found && found->type.matches(e.type) && found->name.matches(e.name),
                    "every record is found by its type and name");
        found = table.find(e.type, e.name, e.language);
        fuzz::check(found && found->language == e.language,
                    "every record is found by its type, name and language");

        for (UINT id = 0; id < 16; id++) {
            std::u16string_view s = platform::string_in_block(e.data, id);
            fuzz::check(inside(s.data(), s.size() * 2, e.data.data(), e.data.size()),
                        "a string lies inside its block");
            // The characters are read as the string calls read them.
            std::u16string copy(s);
            (void)copy;
        }
        platform::DialogTemplate dialog;
        platform::parse_dialog_template(e.data, dialog);
        platform::MenuTemplate menu;
        platform::parse_menu_template(e.data, menu);
        platform::MenuBarTemplate bar;
        platform::parse_menubar_template(e.data, bar);
        platform::IconGroup icons;
        platform::parse_icon_group(e.data, icons);
    }
    return 0;
}
