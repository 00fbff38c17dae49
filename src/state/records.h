// The program's state records that every floor reads: the playback options
// and the picture origin, set from the command line; the message position,
// set by the placement step; the path of the open animation file. They sit
// below anim, decode and display so that none of those reaches up into the
// player for them.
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
  // The picture origin. In pixels until the placement step, in bytes (8
  // pixels) after it.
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

}  // namespace dyr
