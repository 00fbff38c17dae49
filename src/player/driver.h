// The playback driver: start-up, the first frame, passes, the end.
#pragma once

#include <atomic>
#include <cstdint>

#include "state/records.h"

namespace dyr {

// The playback's phase and record being played are pb.playback_phase and
// pb.playback_record (state/records.h).

// The placement step: the origin of the options, origin_x in bytes, pulled
// back onto the screen where the picture would not fit, becomes
// pb.placement.
void place_picture(Playback& pb);
// The message position just below the picture; the cursor is put there.
void place_message(Playback& pb);

// The program: returns the exit status of the normal end (0). Every other end
// goes through dos::exit_process.
int run_playback(Playback& pb, int16_t argument_count, char** arguments);

}  // namespace dyr
