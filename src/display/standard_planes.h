// The standard machine's two plane operations, inline. The slots hold them
// as any back end's operations, the plane wrappers of backend.h call them
// directly when the slot holds them, and a decoder's run makes them through
// a StandardPlanes writer (plane_writer.h): one operation per byte all the
// same.
//
// Graphics memory: four planes at fixed segments, 80 bytes x 400 lines each,
// plain RAM that the bus reaches directly. The two operations store the byte
// and leave the monitor untold: whoever calls the plane operations tells it
// once after a run of bytes, with a PlaneRun (backend.h).
#pragma once

#include <cstdint>

#include "display/plane_address.h"
#include "pc98/machine.h"
#include "pc98/relaxed_byte.h"

namespace dyr {

// The two operations, with the picture origin and each plane's first byte
// (pb.standard.plane_linear, set at start-up) taken when the writer is made:
// a writer kept through a run reads them once (the plane base plus an
// address below 80 x 400 is the base's linear address plus it).
class StandardPlanes {
 public:
  explicit StandardPlanes(Playback& pb) : display_(&pb.display), origin_(picture_origin(pb)) {
    for (int p = 0; p < 4; ++p) plane_[p] = pb.machine.plane_ram(pb.standard.plane_linear[p]);
  }
  [[gnu::always_inline]] void put(uint16_t plane, uint16_t offset, uint8_t value) {
    uint16_t a = 0;
    if (plane_address_from(*display_, origin_, plane, offset, a)) [[likely]]
      pc98::store_byte(plane_[plane][a], value);
  }
  [[gnu::always_inline]] void xor_byte(uint16_t plane, uint16_t offset, uint8_t value) {
    uint16_t a = 0;
    if (plane_address_from(*display_, origin_, plane, offset, a)) [[likely]] {
      uint8_t& b = plane_[plane][a];
      pc98::store_byte(b, static_cast<uint8_t>(pc98::load_byte(b) ^ value));
    }
  }

 private:
  DisplayState* display_;  // for the count of dropped accesses
  uint16_t origin_;
  uint8_t* plane_[4];
};

[[gnu::always_inline]] inline void standard_put_plane_byte(Playback& pb, uint16_t plane,
                                                           uint16_t offset, uint8_t value) {
  StandardPlanes(pb).put(plane, offset, value);
}

[[gnu::always_inline]] inline void standard_xor_plane_byte(Playback& pb, uint16_t plane,
                                                           uint16_t offset, uint8_t value) {
  StandardPlanes(pb).xor_byte(plane, offset, value);
}

}  // namespace dyr
