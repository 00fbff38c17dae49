// The byte source: every read of the frame-record stream goes through the
// inline reads of byte_source.h, with one test of the storage mode per call;
// here are the loop point and the page advance of expanded memory.
#include "anim/byte_source.h"

#include "anim/storage.h"
#include "pc98/machine.h"

namespace dyr {

ByteSource source;

namespace byte_source_detail {

void next_ems_page() {
  ++source.current_logical_page;
  source.offset_in_page = 0;
  ems_map_page(0, source.current_logical_page, source.handle);
}

}  // namespace byte_source_detail

int16_t read_byte_past_buffer() {
  return read_byte();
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

}  // namespace dyr
