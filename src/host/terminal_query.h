// Asking the terminal what it can draw: the primary device attributes
// (attribute 4 is sixels), a kitty graphics query, XTVERSION, and the largest
// sixel image it takes (XTSMGRAPHICS). Every terminal answers the device
// attributes, so their reply ends the wait; one that answers nothing in time
// leaves the choice to the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

struct TerminalAnswers {
  bool answered = false;                 // the device attributes came back
  bool sixel = false;                    // among them attribute 4
  bool kitty = false;                    // the kitty graphics query was answered OK
  std::string version;                   // XTVERSION's name and version ("XTerm(388)"), printable
  std::optional<PixelSize> sixel_limit;  // XTSMGRAPHICS: the largest sixel image
  std::vector<uint8_t> other;            // anything else: keys typed meanwhile
};

// What the queries write, in order; the device attributes come last.
// graphics: XTVERSION, and the kitty query unless kitty is false.
std::string terminal_queries(bool graphics, bool kitty);

// Reads the replies out of what the terminal sent (which may hold keys too,
// kept in order in other, and a reply cut short at the end, also kept there).
TerminalAnswers parse_terminal_answers(const uint8_t* bytes, size_t n);

// Writes the queries to out_fd and reads the replies from in_fd (a terminal
// in raw mode, so nothing of them is echoed) until the device attributes
// come or timeout_ms pass. graphics: the kitty query and XTVERSION too
// (for the automatic choice), else only the sixel size. The Linux console,
// which would print the kitty query's text, is not sent it.
TerminalAnswers ask_terminal(int in_fd, int out_fd, int timeout_ms, bool graphics);

}  // namespace host
