// The player's own state records, and the reset of every record.
#include "player/state.h"

#include "anim/byte_source.h"
#include "anim/header.h"
#include "display/backend.h"
#include "player/driver.h"
#include "player/pacing.h"
#include "state/records.h"

namespace dyr {

PacingState pacing;
std::atomic<uint8_t> playback_phase{PHASE_STARTUP};
std::atomic<uint32_t> playback_record{0};

void reset_state() {
  options = PlaybackOptions{};
  message = MessagePosition{};
  animation_path.clear();
  header = HeaderValues{};
  source = ByteSource{};  // the stream itself is closed by dos::reset
  pacing = PacingState{};
  display = DisplayState{};
  frame_done.store(0);
  playback_phase.store(PHASE_STARTUP);
  playback_record.store(0);
  reset_backend_state();
}

}  // namespace dyr
