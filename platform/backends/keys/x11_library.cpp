/*
 * Opens the two X libraries at run time and fills an X11Library with the address of each function
 * the header's lists name. load_x11_library_files yields either a complete table or nothing plus a
 * one-line error; load_x11_library keeps its first outcome, good or bad, for later callers. The
 * table's pointers hold only while both libraries stay open, so the handles are closed on failure
 * alone.
 */
#include "backends/keys/x11_library.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {

namespace {

// "XTest needs FILE, which cannot be loaded: WHY": the one line a missing library gives.
std::string cannot_load(const char* file, const std::string& why) {
    return std::string("XTest needs ") + file + ", which cannot be loaded: " + why;
}

void* open_library(const char* file, std::string& error) {
    // RTLD_NOW makes an unresolvable symbol fail here, with a message, rather than at a later
    // call.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which a std::string cannot be built from.
        const char* why = dlerror();
        error = cannot_load(file, why ? why : "no reason given");
    }
    return handle;
}

} // namespace

std::optional<X11Library> load_x11_library_files(const X11LibraryFiles& files,
                                                 std::string& error) {
    void* x11 = open_library(files.x11, error);
    if (!x11) return std::nullopt;
    void* xtst = open_library(files.xtst, error);
    if (!xtst) {
        dlclose(x11);
        return std::nullopt;
    }
    X11Library lib;
    bool complete = true;
// After one missing name the rest are skipped, so error keeps the first: "it has no
// XTestFakeKeyEvent", for example.
#define CORVANE_X11_RESOLVE(handle, file, name)                                                    \
    if (complete) {                                                                                \
        lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name));                     \
        if (!lib.name) {                                                                           \
            error = cannot_load(file, "it has no " #name);                                         \
            complete = false;                                                                      \
        }                                                                                          \
    }
#define CORVANE_X11_FROM_X11(name) CORVANE_X11_RESOLVE(x11, files.x11, name)
#define CORVANE_X11_FROM_XTST(name) CORVANE_X11_RESOLVE(xtst, files.xtst, name)
    CORVANE_X11_FUNCTIONS(CORVANE_X11_FROM_X11)
    CORVANE_XTST_FUNCTIONS(CORVANE_X11_FROM_XTST)
#undef CORVANE_X11_FROM_XTST
#undef CORVANE_X11_FROM_X11
#undef CORVANE_X11_RESOLVE
    if (!complete) {
        dlclose(xtst);
        dlclose(x11);
        return std::nullopt;
    }
    return lib;
}

const X11Library* load_x11_library(std::string& error) {
    static std::mutex mutex;
    static const X11Library* loaded = nullptr;
    static std::string failure;
    std::lock_guard lock(mutex);
    if (loaded) return loaded;
    // A non-empty failure means an earlier attempt failed: the files are not tried again, and
    // later callers get the same line.
    if (failure.empty()) {
        if (std::optional<X11Library> lib = load_x11_library_files({}, failure))
            loaded = new X11Library(*lib);
    }
    if (!loaded) error = failure;
    return loaded;
}

} // namespace platform
