// The host options of dyrload: "--..." anywhere on the line, parsed and
// removed before the player sees its DOS-style arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"

namespace host {

enum class DisplayChoice : uint8_t { automatic, window, terminal, none };
enum class Aspect : uint8_t { square, four_three };
enum class TerminalFormat : uint8_t { automatic, kitty, sixel, iterm, symbols };

struct CellSize {
  int columns = 0, rows = 0;
  bool operator==(const CellSize&) const = default;
};

struct HostOptions {
  DisplayChoice display = DisplayChoice::automatic;
  pc98::Config machine;  // kind, clock (real unless --clock=virtual), far memory, EMS pages
  std::vector<pc98::ScriptKey> keys;
  std::optional<dos::ConsoleMode> console;  // unset: raw unless stdout is a terminal
  std::string dump_state;
  std::string dump_screen;
  std::string trace;
  int scale = 2;
  Aspect aspect = Aspect::square;
  bool fullscreen = false;
  TerminalFormat terminal_format = TerminalFormat::automatic;
  std::optional<CellSize> terminal_size;  // unset: the terminal's own
  bool quiet =
      false;  // no explanatory lines on standard error (nor the one when nothing was shown)
  bool help = false;
  bool version = false;
  // The DOS-style arguments, program name first.
  std::vector<std::string> dos_arguments;
  // The host options given, by name ("--scale"), in their order.
  std::vector<std::string> given;
};

// Whether an option that only the terminal uses was given (--terminal-format,
// --terminal-size): without --display, that asks for the terminal.
bool terminal_options_given(const HostOptions& options);

// Where the picture is shown, and the options given that have no use there
// (the terminal's in the window, the window's in the terminal, all three
// kinds and --aspect when nothing is shown), for a note that says so.
enum class Shown : uint8_t { window, terminal, nowhere };
std::vector<std::string> options_of_no_use(const HostOptions& options, Shown shown);

// Parses argv. Returns false with a message (naming the option) in error for
// an unknown option or a bad value.
bool parse_host_options(int argc, char** argv, HostOptions& options, std::string& error);
std::string help_text();
std::string version_text();

}  // namespace host
