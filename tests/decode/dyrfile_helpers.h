// Small byte helpers for decoder fixtures.
#pragma once

#include <cstdint>
#include <vector>

// Builds input bytes for the decoders; a word goes low byte first, 0x1234 as 34 12.
inline void append_word(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline std::vector<uint8_t> palette_bytes(uint8_t first) {
  std::vector<uint8_t> b;
  // Sixteen entries of three bytes; values wrap past 255.
  for (int i = 0; i < 48; ++i) b.push_back(static_cast<uint8_t>(first + i));
  return b;
}
