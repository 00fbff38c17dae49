// The host options of dyrload.
#include "host/options.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace host {

namespace {

constexpr uint32_t MAX_EMS_PAGES = 2048;  // 32 MB, the most a LIM 4.0 manager offers
constexpr int MAX_SCALE = 16;
constexpr uint64_t MAX_CELLS = 1000;  // the most columns or rows --terminal-size takes

bool parse_unsigned(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || v > max) return false;
  value = v;
  return true;
}

// "COLSxROWS", each 1..MAX_CELLS.
bool parse_cell_size(std::string_view text, CellSize& size) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  uint64_t columns = 0, rows = 0;
  if (!parse_unsigned(text.substr(0, x), MAX_CELLS, columns) ||
      !parse_unsigned(text.substr(x + 1), MAX_CELLS, rows) || columns == 0 || rows == 0) {
    return false;
  }
  size = CellSize{static_cast<int>(columns), static_cast<int>(rows)};
  return true;
}

// One "--name=value" or "--name" option; false with a message for a bad one.
bool apply_option(std::string_view arg, HostOptions& o, std::string& error) {
  std::string_view name = arg;
  std::string_view value;
  bool has_value = false;
  if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    has_value = true;
  }
  auto bad_value = [&](const char* expected) {
    error = "invalid value '" + std::string(value) + "' for " + std::string(name) + " (expected " +
            expected + ")";
    return false;
  };
  auto needs_value = [&]() {
    if (has_value) return true;
    error = "option " + std::string(name) + " needs a value (" + std::string(name) + "=...)";
    return false;
  };
  auto takes_no_value = [&]() {
    if (!has_value) return true;
    error = "option " + std::string(name) + " takes no value";
    return false;
  };

  if (name == "--help") {
    o.help = true;
    return takes_no_value();
  }
  if (name == "--version") {
    o.version = true;
    return takes_no_value();
  }
  if (name == "--fullscreen") {
    o.fullscreen = true;
    return takes_no_value();
  }
  if (name == "--quiet") {
    o.quiet = true;
    return takes_no_value();
  }
  if (name == "--terminal-format") {
    if (!needs_value()) return false;
    if (value == "auto") {
      o.terminal_format = TerminalFormat::automatic;
    } else if (value == "kitty") {
      o.terminal_format = TerminalFormat::kitty;
    } else if (value == "sixel") {
      o.terminal_format = TerminalFormat::sixel;
    } else if (value == "iterm") {
      o.terminal_format = TerminalFormat::iterm;
    } else if (value == "symbols") {
      o.terminal_format = TerminalFormat::symbols;
    } else {
      return bad_value("auto, kitty, sixel, iterm or symbols");
    }
    return true;
  }
  if (name == "--terminal-size") {
    if (!needs_value()) return false;
    if (!parse_cell_size(value, o.terminal_size.emplace())) {
      o.terminal_size.reset();
      return bad_value(("COLSxROWS, each from 1 to " + std::to_string(MAX_CELLS)).c_str());
    }
    return true;
  }
  if (name == "--display") {
    if (!needs_value()) return false;
    if (value == "window") {
      o.display = DisplayChoice::window;
    } else if (value == "terminal") {
      o.display = DisplayChoice::terminal;
    } else if (value == "none") {
      o.display = DisplayChoice::none;
    } else {
      return bad_value("window, terminal or none");
    }
    return true;
  }
  if (name == "--machine") {
    if (!needs_value()) return false;
    if (value == "standard") {
      o.machine.kind = pc98::MachineKind::standard;
    } else if (value == "standard-f8f0") {
      o.machine.kind = pc98::MachineKind::standard_f8f0;
    } else if (value == "hires") {
      o.machine.kind = pc98::MachineKind::hires;
    } else if (value == "other") {
      o.machine.kind = pc98::MachineKind::other;
    } else {
      return bad_value("standard, standard-f8f0, hires or other");
    }
    return true;
  }
  if (name == "--clock") {
    if (!needs_value()) return false;
    if (value == "real") {
      o.machine.clock = pc98::ClockKind::real;
    } else if (value == "virtual") {
      o.machine.clock = pc98::ClockKind::virtual_;
    } else {
      return bad_value("real or virtual");
    }
    return true;
  }
  if (name == "--far-memory") {
    if (!needs_value()) return false;
    uint64_t v = 0;
    if (!parse_unsigned(value, pc98::layout::FAR_ARENA_BYTES, v)) {
      return bad_value(("a byte count from 0 to " + std::to_string(pc98::layout::FAR_ARENA_BYTES) +
                        ", what conventional memory holds")
                           .c_str());
    }
    o.machine.far_memory_bytes = static_cast<uint32_t>(v);
    return true;
  }
  if (name == "--ems-pages") {
    if (!needs_value()) return false;
    uint64_t v = 0;
    if (!parse_unsigned(value, MAX_EMS_PAGES, v)) {
      return bad_value(("a page count from 0 to " + std::to_string(MAX_EMS_PAGES)).c_str());
    }
    o.machine.ems_pages = static_cast<uint16_t>(v);
    return true;
  }
  if (name == "--keys") {
    if (!needs_value()) return false;
    std::string script_error;
    if (!pc98::parse_key_script(std::string(value), o.keys, script_error)) {
      error = "invalid --keys script: " + script_error;
      return false;
    }
    return true;
  }
  if (name == "--console") {
    if (!needs_value()) return false;
    if (value == "raw") {
      o.console = dos::ConsoleMode::raw;
    } else if (value == "terminal") {
      o.console = dos::ConsoleMode::terminal;
    } else if (value == "off") {
      o.console = dos::ConsoleMode::off;
    } else {
      return bad_value("raw, terminal or off");
    }
    return true;
  }
  if (name == "--dump-state" || name == "--dump-screen" || name == "--trace") {
    if (!needs_value()) return false;
    if (value.empty()) return bad_value("a file name");
    std::string& target = name == "--dump-state"    ? o.dump_state
                          : name == "--dump-screen" ? o.dump_screen
                                                    : o.trace;
    target = std::string(value);
    return true;
  }
  if (name == "--scale") {
    if (!needs_value()) return false;
    uint64_t v = 0;
    if (!parse_unsigned(value, MAX_SCALE, v) || v == 0) {
      return bad_value(("a whole number from 1 to " + std::to_string(MAX_SCALE)).c_str());
    }
    o.scale = static_cast<int>(v);
    return true;
  }
  if (name == "--aspect") {
    if (!needs_value()) return false;
    if (value == "square") {
      o.aspect = Aspect::square;
    } else if (value == "4:3") {
      o.aspect = Aspect::four_three;
    } else {
      return bad_value("square or 4:3");
    }
    return true;
  }
  error = "unknown option " + std::string(name);
  return false;
}

}  // namespace

bool parse_host_options(int argc, char** argv, HostOptions& options, std::string& error) {
  options = HostOptions{};
  options.machine.clock = pc98::ClockKind::real;
  options.dos_arguments.push_back(argc > 0 && argv[0] ? argv[0] : "dyrload");
  bool host_options_over = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!host_options_over && arg == "--") {
      host_options_over = true;  // everything after a lone "--" is the player's
      continue;
    }
    if (!host_options_over && arg.size() > 2 && arg.substr(0, 2) == "--") {
      if (!apply_option(arg, options, error)) return false;
      continue;
    }
    options.dos_arguments.emplace_back(arg);
  }
  return true;
}

std::string help_text() {
  return R"(Usage: dyrload [HOST OPTIONS] filename [option]...

Plays a DYR animation (16 colours, 640x400) on a simulated NEC PC-9801.
The file name's extension is always replaced by .DYR (anim and anim.xyz
both open anim.DYR); letters are matched without regard to case, as DOS does.

Player options (DOS style, after the file name, upper or lower case):
  /P        frame-by-frame: wait for a key before every frame after the first
  /S        slow play: every delay x 3
  /F        untimed: frames follow each other as fast as they decode
  /Fn       play n times faster (delays divided by n)
  /R        repeat until a quit key
  /C        clear the picture when playback ends or is quit
  /Xn       left edge of the picture in pixels
  /Yn       top edge of the picture in lines
A file that carries the fixed-timing mark ignores /P, /S and /F.
Keys: q, Q or Esc quit between frames and at a pause; any other key goes on.

Host options (anywhere on the line; a lone -- ends them):
  --display=window|terminal|none
                          show the monitor in a window, in the terminal, or
                          run headless (default: the window when a display is
                          reachable, else the terminal when standard input and
                          output are one, else none)
  --terminal-format=auto|kitty|sixel|iterm|symbols
                          how the terminal draws the picture (default auto:
                          what the terminal is known to speak, else symbols)
  --terminal-size=COLSxROWS
                          fit the picture to these cells of the terminal
                          (default: the whole terminal)
  --quiet                 no line on standard error when nothing was shown
  --scale=N               window scale, 1 to 16 (default 2)
  --aspect=square|4:3     pixel aspect in the window (default square)
  --fullscreen            start the window full screen (F11 or Alt+Enter toggles)
  --machine=KIND          standard (default), standard-f8f0, hires or other
  --clock=real|virtual    the interval timer's clock (default real); virtual
                          lets every interval run out at once, for tests
  --far-memory=BYTES      free far memory the machine reports (default 512000)
  --ems-pages=N           16 KB expanded memory pages; 0: no manager (default 256)
  --keys=SCRIPT           scripted keys: TIME:KEY,... (TIME in ms of machine
                          clock; KEY a character, esc, space, enter or xNN)
  --console=raw|terminal|off
                          console output on stdout: exact bytes, translated for
                          a UTF-8 terminal, or none (default: terminal when
                          stdout is a terminal, else raw)
  --dump-state=FILE       at exit, write the video state (planes and palette)
  --dump-screen=FILE      at exit, write what the monitor shows as a PNG
  --trace=FILE            write the hardware trace
  --help                  show this text
  --version               show the version

In the terminal, q, Q or Esc quit; Ctrl-Z suspends and fg resumes.
Window keys: F11 full screen, F12 screenshot (PNG in the current folder),
Pause freezes the machine clock.

Exit status: 0 at the normal end, 1 when playback ends early or is quit,
2 for a usage error, 128+N on signal N.
)";
}

std::string version_text() {
  return "dyrload 0.1.0\n";
}

}  // namespace host
