// The terminal presenter: the simulated monitor drawn in the terminal with
// libchafa (kitty graphics, sixels, the iTerm2 protocol, or Unicode symbols
// in true colour, 256 or 16 colours), keys from the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/dos.h"
#include "host/options.h"
#include "pc98/machine.h"

namespace host {

struct TerminalSettings {
  TerminalFormat format = TerminalFormat::automatic;
  std::optional<CellSize> size;  // --terminal-size: the cells the picture is fitted to
  Aspect aspect = Aspect::square;
};

// Runs on the calling (main) thread once playback has begun: takes the
// screen (terminal_take_screen), draws every picture that changed, no faster
// than the terminal takes them, and feeds typed keys to the keyboard.
// Returns only if the terminal cannot be drawn on (with a message in error).
bool run_terminal(const TerminalSettings& settings, dos::Dos& dos, std::string& error);

// From the signal thread: the terminal was resized, or taken back after a
// stop, so the picture is fitted again and drawn in full.
void terminal_view_refit();

// Where the picture goes: cells from the top left (0-based) and its size in
// cells, the largest of the picture's aspect (640 x 400, or 640 x 480 for
// 4:3) that fits in area cells of cell_width x cell_height pixels, centred.
struct CellRect {
  int column = 0, row = 0, columns = 0, rows = 0;
  bool operator==(const CellRect&) const = default;
};
CellRect fit_picture(CellSize area, int cell_width, int cell_height, Aspect aspect);

}  // namespace host
