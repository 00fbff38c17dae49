// The playback options and the picture origin, set from the command line;
// the message position, set by the placement step; the command line itself.
#pragma once

#include <cstdint>
#include <string>

namespace dyr {

struct PlaybackOptions {
  uint8_t frame_step = 0;     // /P
  uint8_t slow_play = 0;      // /S
  uint8_t no_wait = 0;        // /F
  uint8_t speed_divisor = 1;  // /F<n>, read as signed
  uint8_t repeat_play = 0;    // /R
  uint8_t clear_at_end = 0;   // /C
  // In pixels until the placement step, in bytes (8 pixels) after it.
  uint16_t origin_x = 0;  // /X<n>
  uint16_t origin_y = 0;  // /Y<n>, in lines
};
extern PlaybackOptions options;

// The 1-based console cell just below the picture, where messages go.
struct MessagePosition {
  uint16_t text_column = 0;
  uint16_t text_row = 0;
};
extern MessagePosition message;

// The path of the open animation file with its ".DYR" extension. It holds any
// path the host accepts (a longer one is reported like a file that cannot be
// opened).
extern std::string animation_path;

// Sets the options, builds animation_path and opens the file (into the byte
// source's stream). Ends the process with status 1 on the usage text or when
// the file cannot be opened.
void parse_command_line(int16_t argument_count, char** arguments);

// The path rule alone: the first "." of the last path component ends the
// name, and ".DYR" is appended.
std::string make_animation_path(const char* argument);

}  // namespace dyr
