// The byte source: every read of the frame-record stream goes through the
// inline reads of byte_source.h, with one test of the storage mode per call;
// here are the loop point and the page advance of expanded memory.
#include "anim/byte_source.h"

#include "anim/storage.h"
#include "pc98/machine.h"

namespace dyr {

namespace byte_source_detail {

void next_ems_page(Playback& pb) {
  ++pb.source.current_logical_page;
  pb.source.offset_in_page = 0;
  ems_map_page(pb, 0, pb.source.current_logical_page, pb.source.handle);
}

}  // namespace byte_source_detail

int16_t read_byte_past_buffer(Playback& pb) {
  return read_byte(pb);
}

void save_loop_point(Playback& pb) {
  switch (pb.source.storage_mode) {
    case STORE_FILE:
      pb.source.loop_file_position = dos::stream_tell(pb.source.file);
      break;
    case STORE_FAR:
      pb.source.loop_cursor = pb.source.read_cursor;
      pb.source.loop_far_consumed = pb.source.far_consumed;
      break;
    case STORE_EMS:
      pb.source.loop_page = pb.source.current_logical_page;
      pb.source.loop_offset = pb.source.offset_in_page;
      break;
    default:
      break;
  }
}

void restore_loop_point(Playback& pb) {
  // The end state is not cleared here: once the stream has run out, the
  // driver ends playback of the file however the position moves.
  switch (pb.source.storage_mode) {
    case STORE_FILE:
      dos::stream_seek_set(pb.source.file, pb.source.loop_file_position);
      break;
    case STORE_FAR:
      pb.source.read_cursor = pb.source.loop_cursor;
      pb.source.far_consumed = pb.source.loop_far_consumed;
      break;
    case STORE_EMS:
      pb.source.current_logical_page = pb.source.loop_page;
      pb.source.offset_in_page = pb.source.loop_offset;
      // The window may show a later page by now.
      ems_map_page(pb, 0, pb.source.current_logical_page, pb.source.handle);
      break;
    default:
      break;
  }
}

}  // namespace dyr
