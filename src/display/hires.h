// The high-resolution machine's back end: one plane at a time through the
// graphics window at C000h and its plane-select register, the palette and
// the timer through the int 92h and 97h services.
#pragma once

#include <array>
#include <cstdint>

#include "display/backend.h"
#include "pc98/machine.h"

namespace dyr {

// The player's colour numbers as the high-resolution palette's, and back.
extern const std::array<uint8_t, 16> hires_colour_map;

// The back end's own state (plane map, stack pointer, the far address its
// start-up gave the frame timer's completion) is pb.hires.
void hires_put_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value);
void hires_xor_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value);
void hires_set_palette_entry(Playback& pb, uint16_t index, ColourRecord colour);
void hires_start_frame_timer(Playback& pb, uint16_t count);

}  // namespace dyr
