// The file header: magic, fixed-timing mark, picture size, frame count.
#pragma once

#include <cstdint>

#include "format/dyr_format.h"

namespace dyr {

// The values are kept as read, with no range test. A picture that does not fit
// the screen (wider than 80 bytes, taller than 400 lines) is accepted, and so
// is a negative width: picture_width_bytes then holds the negative quotient,
// and the placement and the decoders take a negative width as 0 bytes.
struct HeaderValues {
  int16_t picture_width_bytes = 0;  // width / 8, truncating toward zero
  uint16_t picture_height = 0;
  uint8_t frame_count = 0;
};
extern HeaderValues header;

// Reads the 102 header bytes from the open animation file. False when the
// file is refused, its message printed: a wrong magic prints the version
// message, a valid magic with a header cut short a message naming the file.
// The caller ends playback (the driver with status 1).
bool read_header();

}  // namespace dyr
