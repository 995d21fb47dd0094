// Loads the SDL2 library and looks up the functions the window calls, once per process.
#include "backends/display/sdl_library.h"

#include "backends/library/shared_library.h"

#include <SDL_syswm.h>

#include <type_traits>

namespace platform {

namespace {

static_assert(
    std::is_same_v<decltype(SdlLibrary::SDL_GetWindowWMInfo), decltype(&::SDL_GetWindowWMInfo)>);

#define CORVANE_SDL_FUNCTION(name) CORVANE_LIBRARY_FUNCTION(SdlLibrary, name),
constexpr library::Function<SdlLibrary> kFunctions[] = {
    CORVANE_SDL_FUNCTIONS(CORVANE_SDL_FUNCTION) CORVANE_SDL_FUNCTION(SDL_GetWindowWMInfo)};
#undef CORVANE_SDL_FUNCTION

} // namespace

const SdlLibrary* load_sdl_library(std::string& error) {
    static auto* sdl = new library::KeptLibrary<SdlLibrary>(
        {{{"the SDL2 library cannot be loaded", {"libSDL2-2.0.so.0", "libSDL2.so"}}, kFunctions}});
    return sdl->get(error);
}

} // namespace platform
