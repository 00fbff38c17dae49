// The byte source: every read of the frame-record stream goes through here,
// with one test of the storage mode per call.
//
// Past the end of the stream every mode answers as the file does (-1 for a
// byte, 0xFFFF for a word) and sets the sticky end state. In the memory modes
// the end is the data size, so nothing outside the far block or the
// allocated pages is ever read.
#include "anim/byte_source.h"

#include "anim/storage.h"
#include "pc98/machine.h"

namespace dyr {

ByteSource source;

namespace {

int16_t past_the_end() {
  source.ended = true;
  return -1;
}

// One step of the far read cursor: the offset part gains one, then the
// cursor is normalised again. The cursor is normalised before every step: it
// is set only to far_alloc's block start (normalised by from_linear), to the
// saved loop point (an earlier cursor) and by this step. So the offset part
// is at most 16 here and never carries out of its 16 bits.
void step_far_cursor() {
  pc98::FarPtr& c = source.read_cursor;
  const uint32_t offset = uint32_t{c.off} + 1;
  c.seg = static_cast<uint16_t>(c.seg + offset / 16);
  c.off = static_cast<uint16_t>(offset % 16);
  ++source.far_consumed;
}

int16_t read_far_byte() {
  if (source.far_consumed >= source.data_size) return past_the_end();
  const uint8_t value = pc98::machine().peek(source.read_cursor);
  step_far_cursor();
  return value;
}

int16_t read_ems_byte() {
  const uint32_t position =
      uint32_t{source.current_logical_page} * EMS_PAGE_BYTES + source.offset_in_page;
  if (position >= source.data_size) return past_the_end();
  const uint8_t value =
      pc98::machine().peek(pc98::FarPtr{source.page_frame_segment, source.offset_in_page});
  // The remap comes with the read that takes the last byte of a page, so the
  // window always shows the page of the next byte.
  if (++source.offset_in_page == EMS_PAGE_BYTES) {
    ++source.current_logical_page;
    source.offset_in_page = 0;
    ems_map_page(0, source.current_logical_page, source.handle);
  }
  return value;
}

int16_t read_file_byte() {
  if (source.file == nullptr) return past_the_end();
  const int value = dos::stream_getc(source.file);
  if (value < 0) return past_the_end();
  return static_cast<int16_t>(value);
}

}  // namespace

int16_t read_byte() {
  switch (source.storage_mode) {
    case STORE_FAR:
      return read_far_byte();
    case STORE_EMS:
      return read_ems_byte();
    default:
      return read_file_byte();
  }
}

uint16_t read_word() {
  // Two byte steps in every mode; when the first byte is missing the second
  // is not asked for, and when only the second is missing the first stays
  // consumed.
  const int16_t low = read_byte();
  if (low < 0) return 0xFFFF;
  const int16_t high = read_byte();
  if (high < 0) return 0xFFFF;
  return static_cast<uint16_t>(low | (high << 8));
}

void save_loop_point() {
  switch (source.storage_mode) {
    case STORE_FILE:
      source.loop_file_position = dos::stream_tell(source.file);
      break;
    case STORE_FAR:
      source.loop_cursor = source.read_cursor;
      source.loop_far_consumed = source.far_consumed;
      break;
    case STORE_EMS:
      source.loop_page = source.current_logical_page;
      source.loop_offset = source.offset_in_page;
      break;
    default:
      break;
  }
}

void restore_loop_point() {
  // The end state is not cleared here: once the stream has run out, the
  // driver ends playback of the file however the position moves.
  switch (source.storage_mode) {
    case STORE_FILE:
      dos::stream_seek_set(source.file, source.loop_file_position);
      break;
    case STORE_FAR:
      source.read_cursor = source.loop_cursor;
      source.far_consumed = source.loop_far_consumed;
      break;
    case STORE_EMS:
      source.current_logical_page = source.loop_page;
      source.offset_in_page = source.loop_offset;
      // The window may show a later page by now.
      ems_map_page(0, source.current_logical_page, source.handle);
      break;
    default:
      break;
  }
}

bool end_of_stream() {
  return source.ended;
}

}  // namespace dyr
