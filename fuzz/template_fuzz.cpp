// The template parsers on any bytes: one target per parser, chosen when it is built
// (FUZZ_TEMPLATE: dialog, menu or menubar).
#include "resources/templates.h"

#include "fuzz_check.h"
#include "template_dump.h"

#include <cstddef>
#include <cstdint>

namespace {

#define FUZZ_DIALOG 1
#define FUZZ_MENU 2
#define FUZZ_MENUBAR 3

#if FUZZ_TEMPLATE == FUZZ_DIALOG
using Template = platform::DialogTemplate;
constexpr auto parse = platform::parse_dialog_template;
constexpr const char* kWhat = "a dialog template";
#elif FUZZ_TEMPLATE == FUZZ_MENU
using Template = platform::MenuTemplate;
constexpr auto parse = platform::parse_menu_template;
constexpr const char* kWhat = "a menu template";
#elif FUZZ_TEMPLATE == FUZZ_MENUBAR
using Template = platform::MenuBarTemplate;
constexpr auto parse = platform::parse_menubar_template;
constexpr const char* kWhat = "a menu-bar definition";
#else
#error "FUZZ_TEMPLATE must be FUZZ_DIALOG, FUZZ_MENU or FUZZ_MENUBAR"
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_ignores_what_follows<Template>(data, size, parse, kWhat);
    return 0;
}
