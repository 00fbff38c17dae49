// What the parts of the DOS layer share among themselves and nobody else uses:
// the state of one Dos. Each part keeps its own state in a type of its own
// file, made there (so each type stays private to its part).
#pragma once

#include <memory>

#include "dos/dos.h"

namespace dos {

struct Console;    // console.cpp
struct FileTable;  // files.cpp: open streams and low-level handles
struct Arena;      // far_memory.cpp
struct ExitState;  // exit.cpp
struct Warnings;   // warning.cpp

std::shared_ptr<Console> make_console();
std::shared_ptr<FileTable> make_file_table();
std::shared_ptr<Arena> make_arena(uint32_t free_bytes);
std::shared_ptr<ExitState> make_exit_state();
std::shared_ptr<Warnings> make_warnings();

struct Dos::State {
  std::shared_ptr<Console> console = make_console();
  std::shared_ptr<FileTable> files = make_file_table();
  std::shared_ptr<Arena> arena;
  std::shared_ptr<ExitState> exit = make_exit_state();
  std::shared_ptr<Warnings> warnings = make_warnings();
};

// Closes every open stream and low-level handle (the Dos's end).
void close_all_files(Dos& dos);

}  // namespace dos
