// Delta records: a run list that XORs bytes into the planes, ended by a
// control byte of 0, then the palette flag (0xFF: a palette block follows).
#include "decode/delta.h"

#include <cstdint>

#include "anim/byte_source.h"
#include "decode/picture.h"
#include "display/plane_writer.h"

namespace dyr {

namespace {

constexpr int16_t PALETTE_FOLLOWS = 0xFF;

// The run list, up to and with its control byte of 0; false when the stream
// ended in it.
template <class Planes>
bool apply_run_list(Planes& planes) {
  StreamRun in;
  // Bytes over whole 80-byte screen lines from the picture origin; every
  // addition wraps at 65536.
  uint16_t position = 0;
  for (;;) {
    const int16_t control = in.byte();
    if (control < 0) return false;
    if (control == 0) return true;

    // High nibble: how far to move before writing. 1..14 is the advance
    // itself; 0 takes it from the next byte, 15 from the next word.
    const uint8_t advance_code = static_cast<uint8_t>(control) >> 4;
    const uint8_t plane_mask = static_cast<uint8_t>(control) & 15;
    if (advance_code == 0) {
      const int16_t advance = in.byte();
      if (advance < 0) return false;
      position = static_cast<uint16_t>(position + advance);
    } else if (advance_code == 15) {
      const int32_t advance = in.word();
      if (advance < 0) return false;
      position = static_cast<uint16_t>(position + advance);
    } else {
      position = static_cast<uint16_t>(position + advance_code);
    }

    // Low nibble: bit 3 - p selects plane p, the bit of the colour it holds.
    // The planes are taken one after the other, in order, each as its own
    // step (so that its number and bit are constants where it is decoded);
    // the first step that meets the end of the stream ends the record.
    const auto one_plane = [&](uint16_t plane) {
      if ((plane_mask & (8 >> plane)) == 0) return true;
      const int16_t value = in.byte();
      if (value < 0) return false;
      planes.xor_byte(plane, position, static_cast<uint8_t>(value));
      return true;
    };
    if (!one_plane(0) || !one_plane(1) || !one_plane(2) || !one_plane(3)) return false;
  }
}

}  // namespace

void apply_delta_record() {
  if (!with_plane_writer([](auto& planes) { return apply_run_list(planes); })) return;
  const int16_t palette_flag = read_byte();
  if (end_of_stream()) return;
  if (palette_flag == PALETTE_FOLLOWS) load_palette_block();
}

}  // namespace dyr
