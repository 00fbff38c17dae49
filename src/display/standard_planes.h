// The standard machine's two plane operations, inline. The slots hold them
// as any back end's operations, and the plane wrappers of backend.h call them
// directly when the slot holds them, so that the compiler sees the whole
// per-byte path of a decoder: one operation per byte all the same.
//
// Graphics memory: four planes at fixed segments, 80 bytes x 400 lines each,
// plain RAM that the bus reaches directly. The two operations store the byte
// and leave the monitor untold: whoever calls the plane operations tells it
// once after a run of bytes, with a PlaneRun (backend.h).
#pragma once

#include <cstdint>

#include "display/plane_address.h"
#include "pc98/machine.h"

namespace dyr {

// The far address of each plane, by plane index.
extern pc98::FarPtr plane_base[4];

namespace standard_detail {

// plane_base as linear addresses, set beside it (start-up and reset).
extern uint32_t plane_linear[4];

// The linear address of byte a of plane p: the plane base plus a,
// normalised, is the base's linear address plus a (wrapping at 1 MiB).
inline uint32_t plane_byte(uint16_t plane, uint16_t a) {
  return plane_linear[plane] + a;
}

}  // namespace standard_detail

// The machine is taken without machine()'s check for a call before
// power-on: the operations are reached only once the standard back end has
// started (init_standard_display needs the machine), and the check would
// cost every plane byte a test and a branch.
[[gnu::always_inline]] inline void standard_put_plane_byte(uint16_t plane, uint16_t offset,
                                                           uint8_t value) {
  uint16_t a = 0;
  if (!plane_address(plane, offset, a)) return;
  pc98::running_machine().put_plane_ram(standard_detail::plane_byte(plane, a), value);
}

[[gnu::always_inline]] inline void standard_xor_plane_byte(uint16_t plane, uint16_t offset,
                                                           uint8_t value) {
  uint16_t a = 0;
  if (!plane_address(plane, offset, a)) return;
  pc98::running_machine().xor_plane_ram(standard_detail::plane_byte(plane, a), value);
}

}  // namespace dyr
