// The export target's first input byte: which output and which options.
#pragma once

#include <cstdint>

namespace fuzzexport {

inline constexpr uint8_t PNG_FRAMES = 1 << 0;  // PNG frames instead of a GIF
inline constexpr uint8_t SCALE_TWO = 1 << 1;   // --scale=2
inline constexpr uint8_t FOUR_THREE = 1 << 2;  // --aspect=4:3
inline constexpr uint8_t AREA_SHIFT = 3;       // two bits: automatic, picture, screen
inline constexpr uint8_t NO_TEXT = 1 << 5;     // --no-text
inline constexpr uint8_t LOOP = 1 << 6;        // --loop (otherwise the default)
inline constexpr uint8_t SLOW = 1 << 7;        // the player's /S

}  // namespace fuzzexport
