// Frame pacing: delays become timer counts; the wait for frame_done.
#pragma once

#include <cstdint>

namespace dyr {

struct PacingState {
  uint16_t delay_multiplier = 1;
};
extern PacingState pacing;

// 3 when slow play is in force after the header, else 1.
void set_delay_multiplier();
void arm_frame_timer(int32_t delay);
// Re-reads frame_done on every test and blocks on it in between.
void wait_frame_done();

}  // namespace dyr
