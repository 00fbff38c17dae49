// Frame pacing: a record's delay, scaled by slow play and the speed divisor,
// becomes the count of the back end's one-shot timer.
#include "player/pacing.h"

#include "display/backend.h"
#include "state/records.h"

namespace dyr {

void set_delay_multiplier(Playback& pb) {
  // After the header: its fixed-timing mark has already cleared slow_play.
  pb.pacing.delay_multiplier = pb.options.slow_play == 1 ? 3 : 1;
}

void arm_frame_timer(Playback& pb, int32_t delay) {
  if (pb.options.no_wait == 1) {
    pb.frame_done.store(1);
    return;
  }
  const int32_t product =
      static_cast<int32_t>(static_cast<uint32_t>(delay) * uint32_t{pb.pacing.delay_multiplier});
  // 128..255 act as -128..-1. A divisor of 0 (/F0, /F256, /Fx) plays as 1.
  int32_t divisor = static_cast<int8_t>(pb.options.speed_divisor);
  if (divisor == 0) divisor = 1;
  // Signed division truncating toward zero; only the low 16 bits are kept.
  const uint16_t count = static_cast<uint16_t>(int64_t{product} / divisor);
  if (count == 0) {
    pb.frame_done.store(1);
    return;
  }
  // Cleared before the start, so a timer that runs out at once still leaves
  // the flag set.
  pb.frame_done.store(0);
  start_frame_timer(pb, count);
}

void wait_frame_done(Playback& pb) {
  while (pb.frame_done.load() == 0) await_completion(pb);
}

}  // namespace dyr
