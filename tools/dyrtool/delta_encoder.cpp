/*
 * Encodes the change between two sets of four planes as XOR differences. The scan visits each
 * offset once, skips those where no plane differs, and stores the others as a distance from the
 * previous changed offset, a plane mask and the differing bytes. The payload closes that list with
 * a zero byte and adds an optional palette.
 */
#include "dyrtool/delta_encoder.h"

#include <bit>

namespace dyrtool {

namespace {

constexpr uint32_t SHORT_ADVANCE_MAX = 14;
constexpr uint32_t BYTE_ADVANCE_MAX = 255;

// Plane 0 is the mask's highest bit: a gap of 20 with planes 0 and 2 changed gives 0A 14, then two
// values.
void append_run(std::vector<uint8_t>& out, uint32_t gap, uint8_t mask, const uint8_t values[4]) {
  if (gap >= 1 && gap <= SHORT_ADVANCE_MAX) {
    out.push_back(static_cast<uint8_t>(gap << 4 | mask));
  } else if (gap <= BYTE_ADVANCE_MAX) {
    out.push_back(mask);  // advance code 0: the operand byte follows (mask is never 0)
    out.push_back(static_cast<uint8_t>(gap));
  } else {
    out.push_back(static_cast<uint8_t>(0xF0 | mask));
    out.push_back(static_cast<uint8_t>(gap));
    out.push_back(static_cast<uint8_t>(gap >> 8));
  }
  for (int p = 0; p < 4; ++p)
    if (mask & (8 >> p)) out.push_back(values[p]);
}

}  // namespace

// Has to match the branches of append_run, gap 0 included, which takes an operand byte.
int run_bytes(uint32_t gap, uint8_t mask) {
  const int advance = gap >= 1 && gap <= SHORT_ADVANCE_MAX ? 0 : gap <= BYTE_ADVANCE_MAX ? 1 : 2;
  return 1 + advance + std::popcount(static_cast<unsigned>(mask & 15));
}

std::vector<uint8_t> smallest_run_list(const Planes& from, const Planes& to) {
  std::vector<uint8_t> out;
  uint32_t position = 0;
  for (uint32_t at = 0; at < PLANE_BYTES; ++at) {
    uint8_t values[4];
    uint8_t mask = 0;
    for (int p = 0; p < 4; ++p) {
      values[p] = static_cast<uint8_t>(from[p][at] ^ to[p][at]);
      if (values[p]) mask |= static_cast<uint8_t>(8 >> p);
    }
    if (!mask) continue;
    append_run(out, at - position, mask, values);
    // Gaps count from the changed offset itself, so 0 arises only for a change at offset 0.
    position = at;
  }
  return out;
}

std::vector<uint8_t> delta_payload(const Planes& from, const Planes& to,
                                   const dyrfile::Palette* new_palette) {
  std::vector<uint8_t> out = smallest_run_list(from, to);
  out.push_back(0);  // end of the run list
  if (new_palette) {
    out.push_back(0xFF);
    for (const dyrfile::Level3& e : *new_palette) {
      out.push_back(e.red);
      out.push_back(e.green);
      out.push_back(e.blue);
    }
  } else {
    out.push_back(0);
  }
  return out;
}

}  // namespace dyrtool
