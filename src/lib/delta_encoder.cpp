#include "lib/delta_encoder.h"

namespace dyr::lib {

namespace {

// The runs that XOR from into to: one at each changed byte position, with
// the planes that change there. The builder gives each advance its shortest
// form.
dyrfile::DeltaBuilder runs_between(const Planes& from, const Planes& to) {
  static_assert(PLANE_BYTES <= 0x10000, "every advance fits the word form");
  dyrfile::DeltaBuilder runs;
  uint32_t position = 0;
  for (uint32_t at = 0; at < PLANE_BYTES; ++at) {
    std::array<uint8_t, 4> values;
    uint8_t mask = 0;
    for (int p = 0; p < 4; ++p) {
      values[p] = static_cast<uint8_t>(from[p][at] ^ to[p][at]);
      if (values[p]) mask |= static_cast<uint8_t>(8 >> p);
    }
    if (!mask) continue;
    runs.run(static_cast<uint16_t>(at - position), mask, values);
    position = at;
  }
  return runs;
}

}  // namespace

std::vector<uint8_t> smallest_run_list(const Planes& from, const Planes& to) {
  return runs_between(from, to).bytes;
}

std::vector<uint8_t> delta_payload(const Planes& from, const Planes& to,
                                   const dyrfile::Palette* new_palette) {
  return runs_between(from, to).finish(new_palette);
}

}  // namespace dyr::lib
