// The high-resolution machine's back end: one plane at a time through the
// graphics window at C000h and its plane-select register, the palette and
// the timer through the int 92h and 97h services.
#pragma once

#include <cstdint>

#include "display/backend.h"
#include "pc98/machine.h"

namespace dyr {

extern uint8_t hires_plane_map[4];
extern const uint8_t hires_colour_map[16];

void hires_put_plane_byte(uint16_t plane, uint16_t offset, uint8_t value);
void hires_xor_plane_byte(uint16_t plane, uint16_t offset, uint8_t value);
void hires_set_palette_entry(uint16_t index, ColourRecord colour);
void hires_start_frame_timer(uint16_t count);

// The far address that init_hires_display gave frame_timer_expired (none
// before it has run).
pc98::FarPtr hires_frame_timer_expired_address();

// The stack pointer of the player's stack frame in the stack segment
// (SS = DS = STACK_SEG): the parameter blocks are built just below it.
extern uint16_t hires_stack_pointer;

void reset_hires_state();

}  // namespace dyr
