// The standard machine's back end: planes at fixed segments, the analog
// palette through I/O ports, the timer BIOS's interval timer.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/backend.h"
#include "display/standard_planes.h"
#include "pc98/machine.h"

namespace dyr {

// The routine interval_timer_handler calls when the interval runs out.
extern std::atomic<uint32_t> pending_completion;  // seg << 16 | off; 0: none

// standard_put_plane_byte and standard_xor_plane_byte: standard_planes.h.
void standard_set_palette_entry(uint16_t index, ColourRecord colour);
void standard_start_frame_timer(uint16_t count);
void set_interval_timer(uint16_t count, pc98::FarPtr completion);

// The far addresses that init_standard_display gave interval_timer_handler
// and frame_timer_expired (none before it has run).
pc98::FarPtr interval_timer_handler_address();
pc98::FarPtr standard_frame_timer_expired_address();

void reset_standard_state();

}  // namespace dyr
