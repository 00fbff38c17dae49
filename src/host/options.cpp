// The host options of dyrload.
#include "host/options.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace host {

namespace {

// Turns the dyrload command line into a HostOptions record, and supplies the help and version
// texts. One table describes each host option by name, kind of value, setter and help lines.
// parse_host_options walks the arguments, looks each "--" word up in that table through
// apply_option, and passes the rest on as the player's own arguments. A setter writes straight
// into the record, or refuses with a message that travels back through the caller's error string.
// The names met on the way are kept in the record's given list, which the queries at the end read
// after parsing.
constexpr uint32_t MAX_EMS_PAGES = 2048;  // 32 MB, the most a LIM 4.0 manager offers
// The --scale help line in the table spells this limit out as text, so a change here needs the
// same change there.
constexpr int MAX_SCALE = 16;
constexpr uint64_t MAX_CELLS = 1000;  // the most columns or rows --terminal-size takes

// Accepts the text only when all of it is decimal digits: from_chars takes no leading space or
// plus sign, and the end check turns away a tail such as the "k" of "64k". A number too big for 64
// bits comes back as an error code, and one above max is refused too. value is written only on
// success, so a caller's initial value survives a failure.
bool parse_unsigned(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || v > max) return false;
  value = v;
  return true;
}

// --- the table of host options ------------------------------------------------
//
// Each option is one entry: its name, the values it takes, what it sets and
// its lines of --help. A new option is a new entry; the parser and --help
// follow from the table.

// The way a value setter refuses a value, with one of the two messages.
class Refusal {
 public:
  // Keeps views and a reference, not copies, so a Refusal must not outlive the argument text or
  // the error string it was built from. apply_option makes one on its stack for a single setter
  // call.
  Refusal(std::string_view name, std::string_view value, std::string& error)
      : name_(name), value_(value), error_(error) {}
  // "invalid value 'V' for --NAME (expected WHAT)"
  bool expected(const std::string& what) {
    // For --scale=17 this gives "invalid value '17' for --scale (expected a whole number from 1 to
    // 16)".
    error_ = "invalid value '" + std::string(value_) + "' for " + std::string(name_) +
             " (expected " + what + ")";
    // The result is always false, so that a setter can report and fail in one statement: return
    // refuse.expected(...).
    return false;
  }
  // A message of the option's own.
  bool message(std::string text) {
    error_ = std::move(text);
    return false;
  }

 private:
  std::string_view name_;
  std::string_view value_;
  std::string& error_;
};

using FlagSetter = void (*)(HostOptions&);
using NumberSetter = void (*)(HostOptions&, uint64_t);
using ValueSetter = bool (*)(std::string_view value, HostOptions&, Refusal&);

// One accepted word of an option that takes one of a few.
struct Choice {
  // Compared exactly, case included, and printed as it stands in both --help and the refusal
  // message.
  std::string_view word;
  FlagSetter set;
};

// The whole numbers an option takes, and how a refusal names them:
// "NOUN from MIN to MAX" and the note.
struct Range {
  uint64_t min = 0;
  uint64_t max = 0;
  std::string_view noun;
  // Appended directly after the maximum, so a note that is not empty has to bring its own comma
  // and space, as the one of --far-memory does.
  std::string_view note;
};

// Selects which setter field of a HostOption is read; the other setters of that entry stay null or
// empty and must not be called.
enum class Takes : uint8_t { nothing, choice, number, value };

// The text members are views that own nothing, so they have to point at storage that lives as long
// as the table; the string literals used there do.
struct HostOption {
  std::string_view name;  // with its "--"
  Takes takes = Takes::nothing;
  // In --help after "name=": for a choice, the words joined by '|' unless
  // this says otherwise.
  std::string_view placeholder;
  FlagSetter set_flag = nullptr;      // Takes::nothing
  std::vector<Choice> choices;        // Takes::choice
  Range range;                        // Takes::number
  NumberSetter set_number = nullptr;  // Takes::number
  ValueSetter set_value = nullptr;    // Takes::value
  // No newline after the last line, since host_options_help would print an extra line of blanks
  // for it.
  std::string_view help;              // lines separated by '\n'
};

// Fills what every kind of option shares. The four builders below each add the setter that belongs
// to their Takes value, which keeps the kind and its setter in step; entries are best made through
// them.
HostOption entry(std::string_view name, Takes takes, std::string_view placeholder,
                 std::string_view help) {
  HostOption o;
  o.name = name;
  o.takes = takes;
  o.placeholder = placeholder;
  o.help = help;
  return o;
}

HostOption flag(std::string_view name, FlagSetter set, std::string_view help) {
  HostOption o = entry(name, Takes::nothing, "", help);
  o.set_flag = set;
  return o;
}

HostOption choice(std::string_view name, std::string_view placeholder, std::vector<Choice> choices,
                  std::string_view help) {
  HostOption o = entry(name, Takes::choice, placeholder, help);
  o.choices = std::move(choices);
  return o;
}

// The setter gets a number that take_value has already checked against the range, so its narrowing
// cast loses nothing as long as the range's maximum fits the field: 2048 pages fit in 16 bits, for
// example.
HostOption number(std::string_view name, std::string_view placeholder, Range range,
                  NumberSetter set, std::string_view help) {
  HostOption o = entry(name, Takes::number, placeholder, help);
  o.range = range;
  o.set_number = set;
  return o;
}

HostOption value(std::string_view name, std::string_view placeholder, ValueSetter set,
                 std::string_view help) {
  HostOption o = entry(name, Takes::value, placeholder, help);
  o.set_value = set;
  return o;
}

// "a, b or c": the words of a choice, as an error message lists them.
std::string words_of(const std::vector<Choice>& choices) {
  std::string out;
  for (size_t i = 0; i < choices.size(); ++i) {
    // With three words, i = 1 puts ", " and i = 2, the last, puts " or ", giving "a, b or c"; two
    // words give "square or 4:3", and a single word gets no separator.
    if (i > 0) out += i + 1 == choices.size() ? " or " : ", ";
    out += choices[i].word;
  }
  return out;
}

// "COLSxROWS", each 1..MAX_CELLS.
bool set_terminal_size(std::string_view value, HostOptions& o, Refusal& refuse) {
  // Splits at the first 'x', lower case only. "80x25" gives 80 and 25; in "80x25x3" the second
  // part is "25x3", which parse_unsigned refuses, and "x25" fails on its empty first part.
  const size_t x = value.find('x');
  uint64_t columns = 0, rows = 0;
  if (x == std::string_view::npos || !parse_unsigned(value.substr(0, x), MAX_CELLS, columns) ||
      !parse_unsigned(value.substr(x + 1), MAX_CELLS, rows) || columns == 0 || rows == 0) {
    return refuse.expected("COLSxROWS, each from 1 to " + std::to_string(MAX_CELLS));
  }
  // Reached only when both halves are good, so a refused value leaves terminal_size as it was.
  // MAX_CELLS keeps both casts within int.
  o.terminal_size = CellSize{static_cast<int>(columns), static_cast<int>(rows)};
  return true;
}

// The target field is a template argument because ValueSetter is a plain function pointer and
// cannot carry a captured member pointer; each instantiation is a function of its own for one
// field. An empty name, as in "--trace=", is refused here, before anything is stored.
template <std::string HostOptions::*target>
bool set_file_name(std::string_view value, HostOptions& o, Refusal& refuse) {
  if (value.empty()) return refuse.expected("a file name");
  o.*target = std::string(value);
  return true;
}

// In the order --help lists them.
const std::vector<HostOption>& host_option_table() {
  // Built on the first call and kept until the program ends, so references and iterators into it
  // stay valid for the callers. The lambdas capture nothing, which is what lets them convert to
  // the plain function pointers of the entries.
  static const std::vector<HostOption> table = {
      choice("--display", "",
             {{"window", [](HostOptions& o) { o.display = DisplayChoice::window; }},
              {"terminal", [](HostOptions& o) { o.display = DisplayChoice::terminal; }},
              {"none", [](HostOptions& o) { o.display = DisplayChoice::none; }}},
             "show the monitor in a window, in the terminal, or\n"
             "run headless (default: the terminal when a terminal\n"
             "option is given, else the window when a display is\n"
             "reachable, else the terminal when standard input and\n"
             "output are one, else none)"),
      choice("--terminal-format", "",
             {{"auto", [](HostOptions& o) { o.terminal_format = TerminalFormat::automatic; }},
              {"kitty", [](HostOptions& o) { o.terminal_format = TerminalFormat::kitty; }},
              {"sixel", [](HostOptions& o) { o.terminal_format = TerminalFormat::sixel; }},
              {"iterm", [](HostOptions& o) { o.terminal_format = TerminalFormat::iterm; }},
              {"symbols", [](HostOptions& o) { o.terminal_format = TerminalFormat::symbols; }}},
             "how the terminal draws the picture (default auto:\n"
             "what the terminal says it draws when asked, else\n"
             "what it is known to speak, else symbols)"),
      value("--terminal-size", "COLSxROWS", set_terminal_size,
            "fit the picture to these cells of the terminal\n"
            "(default: the whole terminal)"),
      number(
          "--scale", "N", {1, MAX_SCALE, "a whole number", ""},
          [](HostOptions& o, uint64_t n) { o.scale = static_cast<int>(n); },
          "window scale, 1 to 16 (default 2)"),
      choice("--aspect", "",
             {{"square", [](HostOptions& o) { o.aspect = Aspect::square; }},
              {"4:3", [](HostOptions& o) { o.aspect = Aspect::four_three; }}},
             "pixel aspect in the window (default square)"),
      flag(
          "--fullscreen", [](HostOptions& o) { o.fullscreen = true; },
          "start the window full screen (F11 or Alt+Enter toggles)"),
      choice("--machine", "KIND",
             {{"standard", [](HostOptions& o) { o.machine.kind = pc98::MachineKind::standard; }},
              {"standard-f8f0",
               [](HostOptions& o) { o.machine.kind = pc98::MachineKind::standard_f8f0; }},
              {"hires", [](HostOptions& o) { o.machine.kind = pc98::MachineKind::hires; }},
              {"other", [](HostOptions& o) { o.machine.kind = pc98::MachineKind::other; }}},
             "standard (default), standard-f8f0, hires or other"),
      choice("--clock", "",
             {{"real", [](HostOptions& o) { o.machine.clock = pc98::ClockKind::real; }},
              {"virtual", [](HostOptions& o) { o.machine.clock = pc98::ClockKind::virtual_; }}},
             "the interval timer's clock (default real); virtual\n"
             "lets every interval run out at once, for tests"),
      number(
          "--far-memory", "BYTES",
          {0, pc98::layout::FAR_ARENA_BYTES, "a byte count", ", what conventional memory holds"},
          [](HostOptions& o, uint64_t n) { o.machine.far_memory_bytes = static_cast<uint32_t>(n); },
          "free far memory the machine reports (default 512000)"),
      number(
          "--ems-pages", "N", {0, MAX_EMS_PAGES, "a page count", ""},
          [](HostOptions& o, uint64_t n) { o.machine.ems_pages = static_cast<uint16_t>(n); },
          "16 KB expanded memory pages; 0: no manager (default 256)"),
      value(
          "--keys", "SCRIPT",
          [](std::string_view v, HostOptions& o, Refusal& refuse) {
            // The script parser's own reason is kept apart and then put behind a prefix naming the
            // option, in place of the usual "expected" wording.
            std::string script_error;
            if (!pc98::parse_key_script(std::string(v), o.keys, script_error))
              return refuse.message("invalid --keys script: " + script_error);
            return true;
          },
          "scripted keys: TIME:KEY,... (TIME in ms of machine\n"
          "clock; KEY a character, esc, space, enter or xNN)"),
      choice("--console", "",
             {{"raw", [](HostOptions& o) { o.console = dos::ConsoleMode::raw; }},
              {"terminal", [](HostOptions& o) { o.console = dos::ConsoleMode::terminal; }},
              {"off", [](HostOptions& o) { o.console = dos::ConsoleMode::off; }}},
             "console output on stdout: exact bytes, translated for\n"
             "a UTF-8 terminal, or none (default: terminal when\n"
             "stdout is a terminal, else raw)"),
      value("--dump-state", "FILE", set_file_name<&HostOptions::dump_state>,
            "at exit, write the video state (planes and palette)"),
      value("--dump-screen", "FILE", set_file_name<&HostOptions::dump_screen>,
            "at exit, write what the monitor shows as a PNG"),
      value("--trace", "FILE", set_file_name<&HostOptions::trace>, "write the hardware trace"),
      flag(
          "--quiet", [](HostOptions& o) { o.quiet = true; },
          "no explanatory lines on standard error (the player's\n"
          "own messages still appear), nor the one that says\n"
          "nothing was shown"),
      flag(
          "--help", [](HostOptions& o) { o.help = true; }, "show this text"),
      flag(
          "--version", [](HostOptions& o) { o.version = true; }, "show the version"),
  };
  return table;
}

// The value of an option that takes one; false after the refusal.
bool take_value(const HostOption& option, std::string_view value, HostOptions& o, Refusal& refuse) {
  // Each branch either sets the field and returns true, or leaves a message in the refusal and
  // returns false.
  switch (option.takes) {
    case Takes::choice:
      for (const Choice& c : option.choices) {
        if (c.word == value) {
          c.set(o);
          return true;
        }
      }
      return refuse.expected(words_of(option.choices));
    case Takes::number: {
      const Range& r = option.range;
      uint64_t n = 0;
      // The maximum is checked inside parse_unsigned and the minimum here, so --scale=0 parses as
      // a number and is then refused, with the same message that 17 gets.
      if (!parse_unsigned(value, r.max, n) || n < r.min)
        return refuse.expected(std::string(r.noun) + " from " + std::to_string(r.min) + " to " +
                               std::to_string(r.max) + std::string(r.note));
      option.set_number(o, n);
      return true;
    }
    case Takes::value:
      return option.set_value(value, o, refuse);
    case Takes::nothing:
      break;
  }
  return false;  // not reached: a flag takes no value
}

// One "--name=value", "--name value" or "--name" option; false with a
// message for a bad one. next is the argument after it (nullptr at the end),
// and took_next says whether it was the option's value.
bool apply_option(std::string_view arg, const char* next, bool& took_next, HostOptions& o,
                  std::string& error) {
  // Set before any return, so the caller can rely on it whatever the outcome.
  took_next = false;
  std::string_view name = arg;
  std::string_view value;
  bool has_value = false;
  // Only the first '=' splits, so a value may contain more of them: "--trace=a=b" names the file
  // "a=b".
  if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    has_value = true;
  }
  const std::vector<HostOption>& table = host_option_table();
  // The whole name has to match, "--" included; abbreviations are not recognised.
  const auto option = std::find_if(table.begin(), table.end(),
                                   [&](const HostOption& entry) { return entry.name == name; });
  if (option == table.end()) {
    error = "unknown option " + std::string(name);
    return false;
  }
  // Recorded as typed and in order, duplicates included, because the fields alone cannot tell a
  // default from the same value given explicitly. options_of_no_use and terminal_options_given
  // depend on this list.
  o.given.emplace_back(name);
  if (option->takes == Takes::nothing) {
    // Even an empty value counts here: "--quiet=" is refused just like "--quiet=1".
    if (has_value) {
      error = "option " + std::string(name) + " takes no value";
      return false;
    }
    option->set_flag(o);
    return true;
  }
  // The next argument is taken whatever it looks like, so "--scale --quiet" tries "--quiet" as the
  // scale and is refused. "--scale=" does not come this way: it has a value, an empty one, which
  // the number check turns down.
  if (!has_value && next != nullptr) {
    value = next;
    took_next = true;
  } else if (!has_value) {
    error = "option " + std::string(name) + " needs a value (" + std::string(name) + "=... or " +
            std::string(name) + " ...)";
    return false;
  }
  Refusal refuse(name, value, error);
  return take_value(*option, value, o, refuse);
}

// The host options' part of --help: "  --name=VALUE" with the help beside it
// from column 26, or on the lines below when the name is too long for that.
std::string host_options_help() {
  // The usage part may fill at most 24 columns. "  --machine=KIND" has 16 and shares its line with
  // the help; "  --display=window|terminal|none" has 32 and gets a line to itself.
  constexpr size_t HELP_COLUMN = 26;
  const std::string indent = "  ";
  std::string out;
  for (const HostOption& option : host_option_table()) {
    std::string usage = indent + std::string(option.name);
    // A flag matches neither branch, having no placeholder and no choices, and is listed by its
    // bare name. --machine has a placeholder, so KIND stands in for its four words.
    if (option.takes == Takes::number || option.takes == Takes::value ||
        !option.placeholder.empty()) {
      usage += "=" + std::string(option.placeholder);
    } else if (option.takes == Takes::choice) {
      usage += "=";
      for (size_t i = 0; i < option.choices.size(); ++i)
        usage += (i > 0 ? "|" : "") + std::string(option.choices[i].word);
    }
    // The help needs two spaces of its own after the usage.
    if (usage.size() + 2 > HELP_COLUMN) {
      out += usage + "\n";
      usage.clear();
    }
    std::string_view help = option.help;
    while (true) {
      const size_t nl = help.find('\n');
      // Pads the usage to the help column. For later help lines, and after a usage that got its
      // own line, the string is empty by now and becomes 26 blanks.
      usage.resize(HELP_COLUMN, ' ');
      out += usage + std::string(help.substr(0, nl)) + "\n";
      usage.clear();
      // Has to come before remove_prefix: npos + 1 wraps round to 0, so nothing would be removed
      // and the last line would repeat for ever.
      if (nl == std::string_view::npos) break;
      help.remove_prefix(nl + 1);
    }
  }
  return out;
}

}  // namespace

// Stops at the first bad option and returns false with error set; options then holds whatever was
// applied before it. When an option is repeated, a later value for the same field replaces the
// earlier one.
bool parse_host_options(int argc, char** argv, HostOptions& options, std::string& error) {
  // Starts from the defaults, so nothing from an earlier parse into the same object survives, the
  // given list included.
  options = HostOptions{};
  // Set before the loop so that --clock can still override it.
  options.machine.clock = pc98::ClockKind::real;
  // Element 0 is the program name, as in argv, and the player's arguments follow from 1. The
  // fallback covers an empty argv or a null first entry.
  options.dos_arguments.push_back(argc > 0 && argv[0] ? argv[0] : "dyrload");
  bool host_options_over = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only the first lone "--" is consumed; a second one goes to the player like any other word.
    if (!host_options_over && arg == "--") {
      host_options_over = true;  // everything after a lone "--" is the player's
      continue;
    }
    // Words such as "anim" or "/P" fail this test and fall through to the player's list, so host
    // options may stand before, between or after them.
    if (!host_options_over && arg.size() > 2 && arg.substr(0, 2) == "--") {
      bool took_next = false;
      if (!apply_option(arg, i + 1 < argc ? argv[i + 1] : nullptr, took_next, options, error))
        return false;
      // Steps over the value just used: in "--scale 3 anim" the "3" must not reach the player as a
      // file name.
      if (took_next) ++i;
      continue;
    }
    options.dos_arguments.emplace_back(arg);
  }
  return true;
}

namespace {

// name carries its "--" and has to be spelled as in the table, since that is the form apply_option
// records.
bool was_given(const HostOptions& o, std::string_view name) {
  return std::find(o.given.begin(), o.given.end(), name) != o.given.end();
}

// These two lists are separate from the table, so a new option that serves just one kind of
// display has to be added here as well as there.
constexpr std::string_view TERMINAL_ONLY[] = {"--terminal-format", "--terminal-size"};
constexpr std::string_view WINDOW_ONLY[] = {"--scale", "--fullscreen"};

}  // namespace

// Asks whether an option was typed, not what it was set to: "--terminal-format=auto" answers true
// although auto is the default.
bool terminal_options_given(const HostOptions& options) {
  for (std::string_view name : TERMINAL_ONLY)
    if (was_given(options, name)) return true;
  return false;
}

// Names the given options that have no effect for the way the picture ended up being shown. With
// --scale, --aspect and --scale again given, a terminal yields just "--scale", while showing
// nowhere yields "--scale" and "--aspect".
std::vector<std::string> options_of_no_use(const HostOptions& options, Shown shown) {
  std::vector<std::string_view> unused;
  if (shown != Shown::terminal)
    unused.insert(unused.end(), std::begin(TERMINAL_ONLY), std::end(TERMINAL_ONLY));
  if (shown != Shown::window)
    unused.insert(unused.end(), std::begin(WINDOW_ONLY), std::end(WINDOW_ONLY));
  // --aspect is in neither list because it counts as of use in the window and in the terminal
  // alike, and drops out only when nothing is shown.
  if (shown == Shown::nowhere) unused.push_back("--aspect");
  std::vector<std::string> out;
  // Keeps the order of the command line and names a repeated option once.
  for (const std::string& name : options.given)
    if (std::find(unused.begin(), unused.end(), name) != unused.end() &&
        std::find(out.begin(), out.end(), name) == out.end())
      out.push_back(name);
  return out;
}

// The host option list in the middle is generated from the table, so a new entry shows up by
// itself. The text around it is fixed and has to be edited by hand when keys, player options or
// exit statuses change.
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

Host options (anywhere on the line, --name=VALUE or --name VALUE; a lone --
ends them):
)" + host_options_help() +
         R"(
In the terminal, q, Q or Esc quit; Ctrl-Z suspends and fg resumes. The
automatic form asks the terminal what it draws (kitty images, sixels, and how
large a sixel image it takes) and else goes by TERM and the like. Inside tmux
or screen the multiplexer answers: sixels only from a tmux that draws them
itself (3.4 or later, built with them), kitty and iTerm2 images never; symbols
always work there.
Window keys: F11 full screen, F12 screenshot (PNG in the current folder),
Pause freezes the machine clock.

Exit status: 0 at the normal end, 1 when playback ends early or is quit,
2 for a usage error, 128+N on signal N (a closed standard output counts as
SIGPIPE). An output that cannot be written (a dump, the trace, standard
output) is reported and turns a normal end into 1; any other status stands.
Dumps and the trace are written to a temporary file and renamed into place
when complete, so a failed write leaves what was there before.
)";
}

std::string version_text() {
  return "dyrload 0.1.0\n";
}

}  // namespace host
