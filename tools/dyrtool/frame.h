// One exported picture: colour numbers and the colours they stand for.
#pragma once

#include <cstdint>
#include <vector>

#include "dyr/dyr.hpp"

namespace dyrtool {

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;    // width x height indexes into palette
  std::vector<dyr::Rgb> palette;  // at most 256 entries

  dyr::Rgb colour_at(size_t i) const { return palette[pixels[i]]; }
};

// Whether two frames of one size show the same colours everywhere.
bool same_picture(const Frame& a, const Frame& b);

// Pixels repeated scale times across and down; with four_three the lines
// are also stretched by 6/5, so that a 640x400 screen shows at 4:3.
Frame scaled(Frame frame, int scale, bool four_three);

}  // namespace dyrtool
