// Frame pacing: delays become timer counts; the wait for pb.frame_done.
#pragma once

#include <cstdint>

#include "state/records.h"

namespace dyr {

// 3 when slow play is in force after the header, else 1.
void set_delay_multiplier(Playback& pb);
void arm_frame_timer(Playback& pb, int32_t delay);
// Re-reads pb.frame_done on every test and blocks on it in between.
void wait_frame_done(Playback& pb);

}  // namespace dyr
