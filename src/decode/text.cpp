// Text records (one line on the console, at a place tied to the picture or
// at the message position) and pause records (a prompt and a key).
#include "decode/text.h"

#include <cstddef>
#include <cstdint>

#include "anim/byte_source.h"
#include "dos/dos.h"
#include "format/dyr_format.h"
#include "state/records.h"

namespace dyr {

namespace {

constexpr int16_t MESSAGE_POSITION = 0xFF;
constexpr size_t TEXT_LIMIT = dyr::TEXT_FIELD_BYTES;

}  // namespace

void show_text_record(Playback& pb) {
  read_byte(pb);  // not used
  const int16_t column_byte = read_byte(pb);
  const int16_t row_byte = read_byte(pb);
  if (end_of_stream(pb)) return;

  // Console cells are 8 pixels wide (one plane byte) and 16 lines high.
  const uint16_t column = column_byte == MESSAGE_POSITION
                              ? pb.message.text_column
                              : static_cast<uint16_t>(pb.placement.origin_x_bytes + column_byte);
  const uint16_t row = row_byte == MESSAGE_POSITION
                           ? pb.message.text_row
                           : static_cast<uint16_t>((pb.placement.origin_y >> 4) + row_byte);

  // Up to and including the first 0 byte, or 80 bytes without one.
  char text[TEXT_LIMIT];
  size_t length = 0;
  while (length < TEXT_LIMIT) {
    const int16_t value = read_byte(pb);
    // A text cut by the end of the stream is not shown at all.
    if (end_of_stream(pb)) return;
    if (value == 0) break;
    text[length++] = static_cast<char>(value);
  }

  dos::console_printf(pb.dos, "\033[%d;%dH", row, column);
  dos::console_write(pb.dos, "\033[0K");
  dos::console_write(pb.dos, text, length);
}

bool is_quit_key(uint8_t key) {
  return key == 'q' || key == 'Q' || key == 0x1B;
}

RecordOutcome pause_record(Playback& pb) {
  dos::console_write(pb.dos, "\x81\xA4");  // the prompt, one full-width character
  const uint8_t key = dos::console_read_key(pb.dos);
  // The prompt stays: the caller ends playback.
  if (is_quit_key(key)) return RecordOutcome::quit_key;
  // Back onto the prompt and erase it: the cursor stands where it was.
  dos::console_write(pb.dos, "\033[2D");
  dos::console_write(pb.dos, "\033[0K");
  return RecordOutcome::go_on;
}

}  // namespace dyr
