// The standard machine's back end: planes at fixed segments, the analog
// palette through I/O ports, the timer BIOS's interval timer.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/backend.h"
#include "display/standard_planes.h"
#include "pc98/machine.h"

namespace dyr {

// standard_put_plane_byte and standard_xor_plane_byte: standard_planes.h.
// The routine the interval timer handler calls when the interval runs out
// is pb.standard.pending_completion; the far addresses init_standard_display
// gave the handler and the frame timer's completion are
// pb.standard.handler_address and expired_address (none before it has run).
void standard_set_palette_entry(Playback& pb, uint16_t index, ColourRecord colour);
void standard_start_frame_timer(Playback& pb, uint16_t count);
void set_interval_timer(Playback& pb, uint16_t count, pc98::FarPtr completion);

}  // namespace dyr
