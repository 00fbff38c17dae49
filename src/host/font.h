// The console font, compiled into the binary from GNU Unifont's Japanese
// table at build time: ASCII, half-width katakana and the JIS X 0208
// characters reachable through CP932.
#pragma once

#include <cstdint>

namespace host {

// 16 bytes, one per line, most significant bit leftmost; nullptr when the
// font has no glyph for the byte (a control code).
const uint8_t* glyph_single(uint8_t code);
// 32 bytes, two per line (left half first); nullptr for a code the font lacks.
const uint8_t* glyph_double(uint16_t sjis);

}  // namespace host
