// The file header: magic, fixed-timing mark, picture size, frame count.
#pragma once

#include <cstdint>

namespace dyr {

constexpr int HEADER_BYTES = 102;

struct HeaderValues {
  int16_t picture_width_bytes = 0;  // width / 8, truncating toward zero
  uint16_t picture_height = 0;
  uint8_t frame_count = 0;
};
extern HeaderValues header;

// Reads the 102 header bytes from the open animation file. A wrong magic
// prints the version message and ends the process with status 1; a valid
// magic with a header cut short is refused with a message naming the file.
void read_header();


}  // namespace dyr
