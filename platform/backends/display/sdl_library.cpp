// Loads the SDL2 library and looks up the functions the window calls, once per process.
#include "backends/display/sdl_library.h"

#include <SDL_syswm.h>

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace platform {

namespace {

// Fills one SdlLibrary table through dlopen and dlsym under a mutex, then hands the same pointer
// to later callers. The first outcome is final either way: a success stays in a static pointer, a
// failure in a static text that later calls return without trying again.
constexpr const char* kSonames[] = {"libSDL2-2.0.so.0", "libSDL2.so"};

} // namespace

const SdlLibrary* load_sdl_library(std::string& error) {
    static std::mutex mutex;
    static const SdlLibrary* loaded = nullptr;
    static std::string failure;
    std::lock_guard lock(mutex);
    if (loaded) return loaded;
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    void* handle = nullptr;
    for (const char* name : kSonames)
        if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!handle) {
        // dlerror tells of the latest failure, so the text concerns the last name tried, not the
        // first.
        const char* why = dlerror();
        failure = std::string("the SDL2 library cannot be loaded: ") + (why ? why : kSonames[0]);
        error = failure;
        return nullptr;
    }
    auto* lib = new SdlLibrary;
#define CORVANE_SDL_RESOLVE(name)                                                                  \
    lib->name = reinterpret_cast<decltype(lib->name)>(dlsym(handle, #name));                       \
    if (!lib->name) {                                                                              \
        failure = "the SDL2 library has no " #name;                                                \
        delete lib;                                                                                \
        error = failure;                                                                           \
        return nullptr;                                                                            \
    }
    // A missing function deletes the table and returns, so callers never receive one with null
    // entries.
    CORVANE_SDL_FUNCTIONS(CORVANE_SDL_RESOLVE)
    static_assert(
        std::is_same_v<decltype(lib->SDL_GetWindowWMInfo), decltype(&::SDL_GetWindowWMInfo)>);
    // Resolved apart from the list because its type needs SDL_syswm.h; the assertion ties the
    // hand-written pointer type to the real declaration.
    CORVANE_SDL_RESOLVE(SDL_GetWindowWMInfo)
#undef CORVANE_SDL_RESOLVE
    loaded = lib;
    return loaded;
}

} // namespace platform
