// The one instance of each state record of the player.
#include "player/state.h"

#include "anim/byte_source.h"
#include "anim/header.h"
#include "display/backend.h"
#include "player/driver.h"
#include "player/options.h"
#include "player/pacing.h"

namespace dyr {

PlaybackOptions options;
MessagePosition message;
std::string animation_path;
HeaderValues header;
ByteSource source;
PacingState pacing;
DisplayState display;
std::atomic<uint8_t> frame_done{0};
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
