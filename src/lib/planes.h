// The screen as the encoder and the exporter see it: four planes of 80 x 400
// bytes in the player's numbering (plane p holds colour bit 3 - p, the most
// significant bit of a byte the leftmost pixel).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/dyr_writer.h"

namespace dyr::lib {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_LINES = 400;
constexpr int LINE_BYTES = 80;
constexpr size_t PLANE_BYTES = LINE_BYTES * SCREEN_LINES;

using Planes = std::array<std::vector<uint8_t>, 4>;

Planes blank_planes();

// A picture of colour numbers (width x height, width a multiple of 8, both
// within the screen) at the top left of otherwise blank planes.
Planes planes_from_indices(const uint8_t* colours, int width, int height);

// A colour level 0..15 from an 8-bit channel, the nearest of the levels the
// monitor shows (level x 17).
constexpr uint8_t level_from_8bit(uint8_t v) {
  return static_cast<uint8_t>((v * 15 + 127) / 255);
}

}  // namespace dyr::lib
