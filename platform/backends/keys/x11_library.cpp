/*
 * Expands the header's two function lists into tables, pairs each with its library file, and has
 * the shared loader fill an X11Library, either kept for the process or made afresh per call.
 */
#include "backends/keys/x11_library.h"

#include "backends/library/shared_library.h"

namespace platform {

namespace {

// The trailing comma separates the array's entries, since the lists put nothing between their
// X(...) items.
#define CORVANE_X11_FUNCTION(name) CORVANE_LIBRARY_FUNCTION(X11Library, name),
constexpr library::Function<X11Library> kX11Functions[] = {
    CORVANE_X11_FUNCTIONS(CORVANE_X11_FUNCTION)};
constexpr library::Function<X11Library> kXtstFunctions[] = {
    CORVANE_XTST_FUNCTIONS(CORVANE_X11_FUNCTION)};
#undef CORVANE_X11_FUNCTION

// Each file with the functions it gives. The error line: "XTest needs FILE, which cannot be
// loaded: WHY".
std::vector<library::Part<X11Library>> parts(const X11LibraryFiles& files) {
    auto file = [](const char* name) {
        return library::Files{std::string("XTest needs ") + name + ", which cannot be loaded",
                              {name}};
    };
    return {{file(files.x11), kX11Functions}, {file(files.xtst), kXtstFunctions}};
}

} // namespace

std::optional<X11Library> load_x11_library_files(const X11LibraryFiles& files, std::string& error) {
    return library::load_table(parts(files), error);
}

const X11Library* load_x11_library(std::string& error) {
    // The empty braces select the default sonames; the object is never deleted, so no destructor
    // runs at exit.
    static auto* x11 = new library::KeptLibrary<X11Library>(parts({}));
    return x11->get(error);
}

} // namespace platform
