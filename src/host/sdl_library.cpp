// Loading SDL2 for the window: dlopen, then one dlsym per function of the
// table.
#include "host/sdl_library.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace host {

SdlFunctions sdl;

namespace {

std::string last_dl_error() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "no reason given";
}

}  // namespace

bool sdl_load_from(const char* library, SdlFunctions& table, std::string& error) {
  dlerror();  // a reason left over from an earlier call is not this one's
  // Bound at once (RTLD_NOW), so that a library too old for one of its own
  // dependencies fails here, not in the middle of a frame; local, so that
  // nothing else in the process resolves a name against it by chance.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = std::string(library) + " cannot be loaded: " + last_dl_error();
    return false;
  }
  SdlFunctions found;
  std::vector<std::string> missing;
  std::string first_reason;
#define SDL_WINDOW_FUNCTION_LOOKUP(name)                                            \
  found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, "SDL_" #name)); \
  if (found.name == nullptr) {                                                      \
    missing.push_back("SDL_" #name);                                                \
    if (first_reason.empty()) first_reason = last_dl_error();                       \
  }
  SDL_WINDOW_FUNCTIONS(SDL_WINDOW_FUNCTION_LOOKUP)
#undef SDL_WINDOW_FUNCTION_LOOKUP
  if (!missing.empty()) {
    // A few names say enough (an SDL too old, or some other library).
    constexpr size_t NAMED = 3;
    std::string names;
    for (size_t i = 0; i < missing.size() && i < NAMED; ++i) {
      names += (i == 0 ? "" : ", ") + missing[i];
    }
    if (missing.size() > NAMED) names += " and " + std::to_string(missing.size() - NAMED) + " more";
    error = std::string(library) + " cannot be used: it lacks " + names + " (" + first_reason + ")";
    dlclose(handle);  // nothing of it was called
    return false;
  }
  // The handle is kept: SDL runs threads and exit handlers of its own, and
  // is never unloaded.
  table = found;
  return true;
}

bool sdl_load(std::string& error) {
  static const std::string problem = [] {
    std::string why;
    sdl_load_from(SDL_LIBRARY, sdl, why);
    return why;
  }();
  error = problem;
  return problem.empty();
}

}  // namespace host
