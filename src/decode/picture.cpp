// The full picture, the palette block and clearing the picture area.
//
// Every decoder here stops at once when the byte source reports the end of
// the stream: a cut file must not put the end-of-stream value on the screen.
#include "decode/picture.h"

#include <algorithm>
#include <cstdint>

#include "anim/byte_source.h"
#include "anim/header.h"
#include "display/backend.h"
#include "display/plane_writer.h"
#include "format/dyr_format.h"

namespace dyr {

namespace {

// The file's plane order within a line: colour bits 3, 1, 2, 0.
constexpr std::array<int, 4> FILE_PLANE_ORDER = dyr::PICTURE_PLANE_ORDER;

constexpr uint32_t BYTES_PER_LINE = 80;

constexpr uint16_t plane_offset(uint32_t line, uint32_t column) {
  return static_cast<uint16_t>(line * BYTES_PER_LINE + column);
}

}  // namespace

void load_palette_block(Playback& pb) {
  for (uint16_t i = 0; i < 16; ++i) {
    const int16_t red = read_byte(pb);
    const int16_t green = read_byte(pb);
    const int16_t blue = read_byte(pb);
    if (end_of_stream(pb)) return;
    // Each register is loaded as soon as its entry has been read.
    set_palette_entry(pb, i,
                      ColourRecord{static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                   static_cast<uint8_t>(blue)});
  }
}

namespace {

template <class Planes>
void draw_full_picture_with(Playback& pb, Planes& planes) {
  const uint16_t left_edge = read_word(pb);
  const uint16_t top_line = read_word(pb);
  const uint16_t width_less_one = read_word(pb);
  const uint16_t height_less_one = read_word(pb);
  if (end_of_stream(pb)) return;

  const uint32_t first_column = left_edge >> 3;
  const uint32_t row_bytes = (uint32_t{width_less_one} >> 3) + 1;
  // Counted in 32 bits: a rectangle whose last line lies beyond 65534 still
  // takes exactly its lines from the stream, and its offsets wrap at 65536.
  const uint32_t lines = uint32_t{height_less_one} + 1;

  {
    StreamRun in(pb);
    for (uint32_t i = 0; i < lines; ++i) {
      const uint32_t line = (uint32_t{top_line} + i) & 0xFFFF;
      for (const uint16_t plane : FILE_PLANE_ORDER) {
        for (uint32_t x = 0; x < row_bytes; ++x) {
          const int16_t value = in.byte();
          if (value < 0) return;
          planes.put(plane, plane_offset(line, first_column + x), static_cast<uint8_t>(value));
        }
      }
    }
  }

  // Two bytes between the image data and the palette block, never used.
  read_byte(pb);
  read_byte(pb);
  if (end_of_stream(pb)) return;
  load_palette_block(pb);
}

constexpr uint32_t LINES_BEFORE_OFFSETS_REPEAT = 65536 * 5 / 80;

template <class Planes>
void clear_picture_area_with(const Playback& pb, Planes& planes) {
  // A negative width (a header width below -7 pixels) clears nothing, as the
  // placement counts it as 0; read unsigned it would sweep every plane
  // thousands of times over.
  const uint32_t columns = width_in_bytes(pb.header.picture_width_bytes);
  // picture_height + 1 lines, counted in 32 bits so that a height of 65535
  // ends. Plane offsets repeat every 4096 lines (4096 x 80 is five times
  // 65536) and clearing only stores zeros, so the lines of a damaged header's
  // huge area past the first 4096 would clear again exactly what is clear.
  const uint32_t lines =
      std::min(uint32_t{pb.header.picture_height} + 1, LINES_BEFORE_OFFSETS_REPEAT);
  if (columns > BYTES_PER_LINE) {
    // Wider than the screen (a damaged header): each line overlaps the next,
    // so the area is one run of offsets from 0, cleared once each.
    const uint32_t run = std::min((lines - 1) * BYTES_PER_LINE + columns, uint32_t{65536});
    for (uint32_t a = 0; a < run; ++a) {
      for (uint16_t plane = 0; plane < 4; ++plane) {
        planes.put(plane, static_cast<uint16_t>(a), 0);
      }
    }
    return;
  }
  for (uint32_t y = 0; y < lines; ++y) {
    for (uint32_t x = 0; x < columns; ++x) {
      for (uint16_t plane = 0; plane < 4; ++plane) {
        planes.put(plane, plane_offset(y, x), 0);
      }
    }
  }
}

}  // namespace

void draw_full_picture(Playback& pb) {
  with_plane_writer(pb, [&pb](auto& planes) { draw_full_picture_with(pb, planes); });
}

void clear_picture_area(Playback& pb) {
  with_plane_writer(pb, [&pb](auto& planes) { clear_picture_area_with(pb, planes); });
}

}  // namespace dyr
