// The high-resolution machine's back end: one plane at a time through the
// graphics window at C000h and its plane-select register, the palette and
// the timer through the int 92h and 97h services.
#pragma once

#include <cstdint>

#include "display/backend.h"

namespace dyr {

extern uint8_t hires_plane_map[4];
extern const uint8_t hires_colour_map[16];

void hires_put_plane_byte(uint16_t plane, uint16_t offset, uint8_t value);
void hires_xor_plane_byte(uint16_t plane, uint16_t offset, uint8_t value);
void hires_set_palette_entry(uint16_t index, ColourRecord colour);
void hires_start_frame_timer(uint16_t count);

}  // namespace dyr
