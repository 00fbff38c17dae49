// Loading SDL for the window: every function of the table from the
// installed library, and a clear refusal, with the table untouched, from a
// library that is missing or is not SDL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sdl_library.h"

namespace {

using host::SdlFunctions;

std::vector<std::string> empty_entries(const SdlFunctions& table) {
  std::vector<std::string> names;
#define SDL_WINDOW_FUNCTION_CHECK(name) \
  if (table.name == nullptr) names.push_back("SDL_" #name);
  SDL_WINDOW_FUNCTIONS(SDL_WINDOW_FUNCTION_CHECK)
#undef SDL_WINDOW_FUNCTION_CHECK
  return names;
}

TEST(SdlLibrary, TheInstalledLibraryFillsEveryEntry) {
  SdlFunctions table;
  std::string error;
  ASSERT_TRUE(host::sdl_load_from(host::SDL_LIBRARY, table, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(empty_entries(table), std::vector<std::string>{});
  // The entries are SDL's own functions: a hint set through the table reads
  // back through it.
  table.SetHint("DYR_TEST_HINT", "yes");
  EXPECT_STREQ(table.GetHint("DYR_TEST_HINT"), "yes");
}

// A failed load must leave the table as it was: a window that went on with
// a half-filled table would call through a null entry in the middle of a
// frame.
TEST(SdlLibrary, AMissingOrForeignLibraryIsRefusedByName) {
  struct Case {
    const char* library;
    std::vector<std::string> in_message;
  };
  const Case cases[] = {
      {"libdyr-no-such-library.so.0",
       {"libdyr-no-such-library.so.0 cannot be loaded: ", "cannot open shared object file"}},
      // A library that loads but is not SDL: the first missing names, the
      // count of the rest, and the dynamic linker's reason for the first.
      {"libc.so.6",
       {"libc.so.6 cannot be used: it lacks SDL_CreateRenderer, SDL_CreateTexture, "
        "SDL_CreateWindow and ",
        " more (", "undefined symbol: SDL_CreateRenderer"}},
  };
  SdlFunctions loaded;
  std::string error;
  ASSERT_TRUE(host::sdl_load_from(host::SDL_LIBRARY, loaded, error)) << error;
  for (const Case& c : cases) {
    SdlFunctions table = loaded;
    error.clear();
    EXPECT_FALSE(host::sdl_load_from(c.library, table, error)) << c.library;
    for (const std::string& part : c.in_message) {
      EXPECT_NE(error.find(part), std::string::npos) << c.library << ": " << error;
    }
    EXPECT_EQ(empty_entries(table), std::vector<std::string>{}) << c.library;
  }
}

}  // namespace
