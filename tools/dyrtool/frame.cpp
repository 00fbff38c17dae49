/*
 * Compares and enlarges palette pictures held row by row; enlarging repeats colour numbers without
 * blending, so the palette carries over unchanged.
 */
#include "dyrtool/frame.h"

namespace dyrtool {

bool same_picture(const Frame& a, const Frame& b) {
  if (a.width != b.width || a.height != b.height) return false;
  if (a.palette == b.palette) return a.pixels == b.pixels;
  // Differing palettes may number one colour differently, so the colours themselves are compared.
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (!(a.colour_at(i) == b.colour_at(i))) return false;
  return true;
}

Frame scaled(Frame frame, int scale, bool four_three) {
  if (scale <= 1 && !four_three) return frame;
  if (scale < 1) scale = 1;
  Frame out;
  out.width = frame.width * scale;
  // Rounds to the nearest line: 400 becomes 2402 / 5 = 480.
  const int tall = four_three ? (frame.height * 6 + 2) / 5 : frame.height;
  out.height = tall * scale;
  out.palette = frame.palette;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  std::vector<uint8_t> row(static_cast<size_t>(out.width));
  for (int y = 0; y < out.height; ++y) {
    // Rounds down, so sy stays below frame.height; five lines stretched to six come from 0, 0, 1,
    // 2, 3, 4.
    const int sy = static_cast<int>(static_cast<int64_t>(y) * frame.height / out.height);
    const uint8_t* src = &frame.pixels[static_cast<size_t>(sy) * frame.width];
    for (int x = 0; x < frame.width; ++x)
      for (int k = 0; k < scale; ++k) row[static_cast<size_t>(x) * scale + k] = src[x];
    std::copy(row.begin(), row.end(), out.pixels.begin() + static_cast<ptrdiff_t>(y) * out.width);
  }
  return out;
}

}  // namespace dyrtool
