/*
 * Turns one colour number per pixel into four bit planes, packing eight pixels into each byte over
 * zero-filled planes.
 */
#include "lib/planes.h"

namespace dyr::lib {

Planes blank_planes() {
  Planes planes;
  for (auto& p : planes) p.assign(PLANE_BYTES, 0);
  return planes;
}

Planes planes_from_indices(const uint8_t* colours, int width, int height) {
  Planes planes = blank_planes();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = colours + static_cast<size_t>(y) * width;
    for (int bx = 0; bx < width / 8; ++bx) {
      uint8_t bits[4] = {};
      for (int i = 0; i < 8; ++i) {
        const uint8_t c = row[bx * 8 + i];
        // Colour 8 at i = 0 gives bits[0] = 0x80 and leaves the other planes' bytes at 0.
        for (int p = 0; p < 4; ++p)
          bits[p] |= static_cast<uint8_t>(((c >> (3 - p)) & 1) << (7 - i));
      }
      for (int p = 0; p < 4; ++p) planes[p][static_cast<size_t>(y) * LINE_BYTES + bx] = bits[p];
    }
  }
  return planes;
}

}  // namespace dyr::lib
