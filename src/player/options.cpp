// The command line: the usage text, the DOS-style options, and the path of
// the animation file, which is opened here for the byte source.
#include "player/options.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "anim/byte_source.h"
#include "dos/dos.h"

namespace dyr {

namespace {

// The longest path and path component the host accepts.
#ifdef PATH_MAX
constexpr size_t MAX_PATH_BYTES = PATH_MAX;  // the terminating zero included
#else
constexpr size_t MAX_PATH_BYTES = 4096;
#endif
#ifdef NAME_MAX
constexpr size_t MAX_NAME_BYTES = NAME_MAX;
#else
constexpr size_t MAX_NAME_BYTES = 255;
#endif

// Lines 4 to 10 carry Shift-JIS text: frame-by-frame mode, slow playback,
// playback ** times faster, repeated playback, clear the screen at the end,
// display position left edge, display position top edge.
constexpr const char* USAGE_LINES[] = {
    " DYR LOADer Ver 6.6\n",
    "\n",
    "   usage: DYRLOAD filename [option]\n",
    "     [option]  /P    \x83\x52\x83\x7D\x91\x97\x82\xE8\x83\x82\x81\x5B\x83\x68\n",
    "               /S    \x83\x58\x83\x8D\x81\x5B\x8D\xC4\x90\xB6\x83\x82\x81\x5B\x83\x68\n",
    "               /F**  **\x94\x7B\x8D\x82\x91\xAC\x8D\xC4\x90\xB6\x83\x82\x81\x5B\x83\x68\n",
    "               /R    \x8C\x4A\x95\xD4\x82\xB5\x8D\xC4\x90\xB6\x83\x82\x81\x5B\x83\x68\n",
    ("               /C    "
     "\x8F\x49\x97\xB9\x8E\x9E\x89\xE6\x96\xCA\x8F\xC1\x8B\x8E\x83\x82\x81\x5B\x83\x68\n"),
    "               /X*** \x95\x5C\x8E\xA6\x88\xCA\x92\x75\x8D\xB6\x92\x5B\x8D\xC0\x95\x57\n",
    "               /Y*** \x95\x5C\x8E\xA6\x88\xCA\x92\x75\x8F\xE3\x92\x5B\x8D\xC0\x95\x57\n",
};

constexpr char OPEN_FAILURE[] = "Cannot open input file.";

char fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The argument equals the option text, ignoring the case of a to z.
bool whole(const char* argument, const char* option) {
  size_t i = 0;
  for (; argument[i] != '\0' && option[i] != '\0'; ++i)
    if (fold(argument[i]) != option[i]) return false;
  return argument[i] == '\0' && option[i] == '\0';
}

// The first two characters of the argument equal the option text.
bool prefix(const char* argument, const char* option) {
  return argument[0] != '\0' && fold(argument[0]) == option[0] && argument[1] != '\0' &&
         fold(argument[1]) == option[1];
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space, an optional sign, decimal digits up to the first non-digit;
// formed as a signed 32-bit value that wraps on overflow, 0 without digits.
uint32_t read_number(const char* text) {
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = value * 10 + static_cast<uint32_t>(*text - '0');
  return negative ? 0u - value : value;
}

// False when no rule took the argument.
bool apply_option(Playback& pb, const char* argument) {
  // Every rule is tested, in this order; none stops the others.
  bool taken = false;
  if (whole(argument, "/P")) pb.options.frame_step = 1, taken = true;
  if (whole(argument, "/S")) pb.options.slow_play = 1, taken = true;
  if (whole(argument, "/F")) {
    pb.options.no_wait = 1, taken = true;
  } else if (prefix(argument, "/F")) {
    pb.options.speed_divisor = static_cast<uint8_t>(read_number(argument + 2)), taken = true;
  }
  if (whole(argument, "/R")) pb.options.repeat_play = 1, taken = true;
  if (whole(argument, "/C")) pb.options.clear_at_end = 1, taken = true;
  if (prefix(argument, "/X"))
    pb.options.origin_x = static_cast<uint16_t>(read_number(argument + 2)), taken = true;
  if (prefix(argument, "/Y"))
    pb.options.origin_y = static_cast<uint16_t>(read_number(argument + 2)), taken = true;
  return taken;
}

// An argument no rule takes is ignored, as it always was; the user hears
// which, and why, on standard error.
void name_ignored(Playback& pb, const char* argument) {
  if (argument[0] == '-') {
    dos::warning_printf(
        pb.dos,
        "dyrload: %s is ignored: the player's options start with /, host options with --"
        " (see dyrload --help)\n",
        argument);
  } else {
    dos::warning_printf(
        pb.dos, "dyrload: %s is ignored: the player's options are /P /S /F /Fn /R /C /Xn /Yn\n",
        argument);
  }
}

// Whether the host can take the path at all: its length, and the length of
// each of its components.
bool host_accepts(const std::string& path) {
  if (path.size() + 1 > MAX_PATH_BYTES) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (end - start > MAX_NAME_BYTES) return false;
    start = end + 1;
  }
  return true;
}

// The original's message on the console; beside it, on standard error, the
// path that was tried and why it could not be opened.
[[noreturn]] void open_failure(Playback& pb, const char* argument, int error) {
  dos::console_write(pb.dos, OPEN_FAILURE);  // no line feed after it
  dos::warning_printf(pb.dos, "dyrload: cannot open %s: %s\n", pb.animation_path.c_str(),
                      std::strerror(error));
  if (argument[0] == '-')
    dos::warning_printf(pb.dos, "dyrload: host options start with --; see dyrload --help\n");
  dos::exit_process(pb.dos, 1);
}

}  // namespace

std::string make_animation_path(const char* argument) {
  std::string path = argument;
  // The extension is looked for in the last component only, so a dot in a
  // directory name ("data.1/anim", "./anim") stays part of the path.
  const size_t separator = path.find_last_of("/\\");
  const size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = path.find('.', name_start);
  if (dot != std::string::npos) path.erase(dot);
  return path + ".DYR";
}

void parse_command_line(Playback& pb, int16_t argument_count, char** arguments) {
  if (argument_count < 2) {
    for (const char* line : USAGE_LINES) dos::console_write(pb.dos, line);
    dos::warning_printf(pb.dos,
                        "dyrload: name a DYR file to play; dyrload --help explains every option\n");
    dos::exit_process(pb.dos, 1);
  }
  for (int16_t i = 2; i < argument_count; ++i)
    if (!apply_option(pb, arguments[i])) name_ignored(pb, arguments[i]);

  pb.animation_path = make_animation_path(arguments[1]);
  if (!host_accepts(pb.animation_path)) open_failure(pb, arguments[1], ENAMETOOLONG);
  errno = 0;
  pb.source.file = dos::stream_open_rb(pb.dos, pb.animation_path.c_str());
  if (pb.source.file == nullptr) open_failure(pb, arguments[1], errno != 0 ? errno : ENOENT);
}

}  // namespace dyr
