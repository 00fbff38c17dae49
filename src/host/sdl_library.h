// SDL2 for the window presenter, loaded the first time a window is wanted
// (dlopen) instead of by the dynamic linker at every start: a headless run,
// the terminal presenter, --help and --version never load SDL and the dozens
// of libraries it brings (X11, Wayland, the sound servers, D-Bus...).
//
// SDL's headers still give the types and constants; the functions are
// reached through one table whose every entry has the type of SDL's own
// declaration, so a call with the wrong arguments does not compile. Adding a
// call is one line in SDL_WINDOW_FUNCTIONS.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace host {

// The library's name as the dynamic linker knows it (its soname).
inline constexpr const char* SDL_LIBRARY = "libSDL2-2.0.so.0";

// Every SDL function the window calls, without its "SDL_" prefix.
#define SDL_WINDOW_FUNCTIONS(X) \
  X(CreateRenderer)             \
  X(CreateTexture)              \
  X(CreateWindow)               \
  X(DestroyRenderer)            \
  X(DestroyTexture)             \
  X(DestroyWindow)              \
  X(GL_GetProcAddress)          \
  X(GetCurrentDisplayMode)      \
  X(GetDisplayBounds)           \
  X(GetDisplayUsableBounds)     \
  X(GetError)                   \
  X(GetHint)                    \
  X(GetRendererInfo)            \
  X(GetRendererOutputSize)      \
  X(GetWindowBordersSize)       \
  X(GetWindowDisplayIndex)      \
  X(GetWindowFlags)             \
  X(GetWindowPosition)          \
  X(GetWindowSize)              \
  X(GetWindowWMInfo)            \
  X(InitSubSystem)              \
  X(LockTexture)                \
  X(PollEvent)                  \
  X(PushEvent)                  \
  X(Quit)                       \
  X(QuitSubSystem)              \
  X(RegisterEvents)             \
  X(RenderCopy)                 \
  X(RenderFillRect)             \
  X(RenderFillRects)            \
  X(RenderPresent)              \
  X(SetHint)                    \
  X(SetRenderDrawBlendMode)     \
  X(SetRenderDrawColor)         \
  X(SetRenderTarget)            \
  X(SetTextureScaleMode)        \
  X(SetWindowFullscreen)        \
  X(SetWindowMinimumSize)       \
  X(SetWindowPosition)          \
  X(SetWindowSize)              \
  X(SetWindowTitle)             \
  X(StartTextInput)             \
  X(UnlockTexture)              \
  X(WaitEvent)                  \
  X(WaitEventTimeout)

struct SdlFunctions {
#define SDL_WINDOW_FUNCTION_POINTER(name) decltype(&SDL_##name) name = nullptr;
  SDL_WINDOW_FUNCTIONS(SDL_WINDOW_FUNCTION_POINTER)
#undef SDL_WINDOW_FUNCTION_POINTER
};

// The table the window calls through (sdl.CreateWindow(...)); empty until
// sdl_load has succeeded.
extern SdlFunctions sdl;

// Loads SDL_LIBRARY and fills `sdl`, the first time it is called; later
// calls give the first one's answer. False, with the reason in error (the
// library's name and the dynamic linker's own words), when the library is
// not installed or lacks a function: the window then cannot start, as when
// SDL finds no video driver. The library stays loaded for the rest of the
// process.
bool sdl_load(std::string& error);

// Loads the functions from the named library into table, all or none: on a
// failure the table is left as it was and the library is let go. This is
// sdl_load's loader, open to the tests.
bool sdl_load_from(const char* library, SdlFunctions& table, std::string& error);

}  // namespace host
