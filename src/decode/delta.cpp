// Delta records: a run list that XORs bytes into the planes, ended by a
// control byte of 0, then the palette flag (0xFF: a palette block follows).
#include "decode/delta.h"

#include <cstddef>
#include <cstdint>

#include "anim/byte_source.h"
#include "decode/picture.h"
#include "display/plane_writer.h"

namespace dyr {

namespace {

constexpr int16_t PALETTE_FOLLOWS = 0xFF;

// One entry of the run list after its control byte (not 0): the advance and
// the plane bytes, each byte taken by read (-1 when the stream has ended);
// false when the stream ended in it.
template <class Read, class Planes>
[[gnu::always_inline]] inline bool apply_entry(uint8_t control, uint16_t& position, Read&& read,
                                               Planes& planes) {
  // High nibble: how far to move before writing. 1..14 is the advance
  // itself; 0 takes it from the next byte, 15 from the next word.
  const uint8_t advance_code = control >> 4;
  const uint8_t plane_mask = control & 15;
  if (advance_code == 0) {
    const int16_t advance = read();
    if (advance < 0) return false;
    position = static_cast<uint16_t>(position + advance);
  } else if (advance_code == 15) {
    const int16_t low = read();
    if (low < 0) return false;
    const int16_t high = read();
    if (high < 0) return false;
    position = static_cast<uint16_t>(position + (low | high << 8));
  } else {
    position = static_cast<uint16_t>(position + advance_code);
  }

  // Low nibble: bit 3 - p selects plane p, the bit of the colour it holds.
  // The planes are taken one after the other, in order, each as its own
  // step (so that its number and bit are constants where it is decoded);
  // the first step that meets the end of the stream ends the record.
  const auto one_plane = [&](uint16_t plane) {
    if ((plane_mask & (8 >> plane)) == 0) return true;
    const int16_t value = read();
    if (value < 0) return false;
    planes.xor_byte(plane, position, static_cast<uint8_t>(value));
    return true;
  };
  return one_plane(0) && one_plane(1) && one_plane(2) && one_plane(3);
}

// The longest entry: its control byte, a word advance and four plane bytes.
constexpr ptrdiff_t LONGEST_ENTRY = 7;

// The run list, up to and with its control byte of 0; false when the stream
// ended in it.
template <class Planes>
bool apply_run_list(Playback& pb, Planes& planes) {
  StreamRun in(pb);
  // The writer and the cursor of the buffer are the loop's own, so that the
  // compiler keeps them in registers across the bytes it stores.
  Planes writer = planes;
  // Bytes over whole 80-byte screen lines from the picture origin; every
  // addition wraps at 65536.
  uint16_t position = 0;
  const auto run = [&] {
    for (;;) {
      // The entries that lie whole in the buffer, however long each is: their
      // bytes are read in the same order without looking for the end.
      const uint8_t* next = in.cursor();
      const uint8_t* const end = in.ready_end();
      while (end - next >= LONGEST_ENTRY) {
        const uint8_t control = *next++;
        if (control == 0) {
          in.set_cursor(next);
          return true;
        }
        apply_entry(
            control, position, [&]() -> int16_t { return *next++; }, writer);
      }
      in.set_cursor(next);
      // Then one entry through the reads that refill the buffer and meet the
      // end of the stream.
      const int16_t control = in.byte();
      if (control < 0) return false;
      if (control == 0) return true;
      if (!apply_entry(
              static_cast<uint8_t>(control), position, [&] { return in.byte(); }, writer))
        return false;
    }
  };
  const bool whole = run();
  planes = writer;
  return whole;
}

}  // namespace

void apply_delta_record(Playback& pb) {
  if (!with_plane_writer(pb, [&pb](auto& planes) { return apply_run_list(pb, planes); })) return;
  const int16_t palette_flag = read_byte(pb);
  if (end_of_stream(pb)) return;
  if (palette_flag == PALETTE_FOLLOWS) load_palette_block(pb);
}

}  // namespace dyr
