// The one playback of a benchmark program that works on the player's floors
// directly, made anew by power_playback (the previous one goes first).
#pragma once

#include <memory>

#include "state/records.h"

namespace bench {

inline std::unique_ptr<dyr::Playback>& the_playback() {
  static std::unique_ptr<dyr::Playback> playback;
  return playback;
}
inline dyr::Playback& pb() {
  return *the_playback();
}
inline void power_playback(const pc98::Config& config) {
  the_playback().reset();
  the_playback() = std::make_unique<dyr::Playback>(config);
}

}  // namespace bench
