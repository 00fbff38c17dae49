// The address of a plane byte, shared by both back ends.
#pragma once

#include <cstdint>

#include "display/backend.h"
#include "pc98/machine.h"
#include "state/records.h"

namespace dyr {

// The picture origin as a plane offset: origin_y x 80 + origin_x (in bytes,
// as the placement step left them), modulo 65536.
inline uint16_t picture_origin(const Playback& pb) {
  return static_cast<uint16_t>(pb.placement.origin_y * 80u + pb.placement.origin_x_bytes);
}

// The byte's address within the plane: the picture origin plus offset,
// modulo 65536. An address of 80 x 400 or above lies outside the plane (a
// damaged file can produce one), as does a plane index above 3: such an
// access is dropped and counted, so that it can reach neither other memory
// nor the window's registers at FF81h and FF82h.
inline bool plane_address_from(DisplayState& display, uint16_t origin, uint16_t plane,
                               uint16_t offset, uint16_t& address) {
  address = static_cast<uint16_t>(origin + offset);
  if (plane > 3 || address >= pc98::layout::PLANE_SHOWN_BYTES) {
    ++display.dropped_accesses;
    return false;
  }
  return true;
}
inline bool plane_address(Playback& pb, uint16_t plane, uint16_t offset, uint16_t& address) {
  return plane_address_from(pb.display, picture_origin(pb), plane, offset, address);
}

}  // namespace dyr
