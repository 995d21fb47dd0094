// The SDL2 library, loaded when the SDL window is chosen and not before: a headless driver
// maps none of SDL and what it pulls in (audio, X11, Wayland, D-Bus). The window's code calls
// SDL through this table only; the headers give the types and constants.
#pragma once

#include <SDL.h>

#include <string>

// From SDL_syswm.h, which brings the X11 headers and their macros along: only the sources
// that read the window-system information include it.
struct SDL_SysWMinfo;

namespace platform {

#define CORVANE_SDL_FUNCTIONS(X)                                                                   \
    X(SDL_GetError)                                                                                \
    X(SDL_SetHint)                                                                                 \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_RegisterEvents)                                                                          \
    X(SDL_PushEvent)                                                                               \
    X(SDL_WaitEventTimeout)                                                                        \
    X(SDL_CreateWindow)                                                                            \
    X(SDL_DestroyWindow)                                                                           \
    X(SDL_SetWindowTitle)                                                                          \
    X(SDL_SetWindowIcon)                                                                           \
    X(SDL_GetWindowFlags)                                                                          \
    X(SDL_RaiseWindow)                                                                             \
    X(SDL_RestoreWindow)                                                                           \
    X(SDL_GetWindowSurface)                                                                        \
    X(SDL_UpdateWindowSurface)                                                                     \
    X(SDL_UpdateWindowSurfaceRects)                                                                \
    X(SDL_StartTextInput)                                                                          \
    X(SDL_StopTextInput)                                                                           \
    X(SDL_CreateRGBSurfaceWithFormatFrom)                                                          \
    X(SDL_FreeSurface)                                                                             \
    X(SDL_SetSurfaceBlendMode)                                                                     \
    X(SDL_LockSurface)                                                                             \
    X(SDL_UnlockSurface)                                                                           \
    X(SDL_ConvertPixels)                                                                           \
    X(SDL_UpperBlitScaled)

struct SdlLibrary {
#define CORVANE_SDL_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_SDL_FUNCTIONS(CORVANE_SDL_POINTER)
#undef CORVANE_SDL_POINTER
    SDL_bool(SDLCALL* SDL_GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info) = nullptr;
};

// The loaded library (once per process, never unloaded: its threads and hooks may outlive
// any one window), or nullptr and `error` set when it or one of its functions is missing.
const SdlLibrary* load_sdl_library(std::string& error);

} // namespace platform
