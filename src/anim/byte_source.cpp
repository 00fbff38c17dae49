// The byte source: every read of the frame-record stream goes through the
// inline reads of byte_source.h, with one test of the storage mode per call;
// here are the loop point and the page advance of expanded memory.
#include "anim/byte_source.h"

#include <algorithm>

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

int16_t StreamRun::byte_past_buffer() {
  give_back();
  const int16_t value = read_byte(pb_);
  take();
  return end_of_stream(pb_) ? int16_t{-1} : value;
}

const uint8_t* take_memory_run(Playback& pb, const uint8_t*& end) {
  ByteSource& s = pb.source;
  s.memory_run_start = nullptr;
  end = nullptr;
  uint32_t linear = 0;
  uint32_t left = 0;
  if (s.storage_mode == STORE_FAR) {
    if (s.far_consumed >= s.data_size) return nullptr;
    linear = s.read_cursor.linear();
    left = s.data_size - s.far_consumed;
  } else if (s.storage_mode == STORE_EMS) {
    const uint32_t position = uint32_t{s.current_logical_page} * EMS_PAGE_BYTES + s.offset_in_page;
    if (position >= s.data_size || s.offset_in_page >= EMS_PAGE_BYTES) return nullptr;
    linear = pc98::FarPtr{s.page_frame_segment, s.offset_in_page}.linear();
    // Short of the page's last byte.
    left = std::min<uint32_t>(s.data_size - position, EMS_PAGE_BYTES - 1u - s.offset_in_page);
  } else {
    return nullptr;
  }
  const pc98::Machine::Span span = pb.machine.span(linear);
  if (span.bytes == nullptr) return nullptr;
  s.memory_run_start = span.bytes;
  end = span.bytes + std::min(left, span.length);
  return span.bytes;
}

void give_back_memory_run(Playback& pb, const uint8_t* next) {
  ByteSource& s = pb.source;
  if (s.memory_run_start == nullptr) return;
  const auto bytes = static_cast<uint32_t>(next - s.memory_run_start);
  s.memory_run_start = nullptr;
  if (s.storage_mode == STORE_FAR) {
    // The far cursor as that many steps of step_far_cursor leave it:
    // normalised, at the linear address that many bytes on.
    s.read_cursor = pc98::FarPtr::from_linear(s.read_cursor.linear() + bytes);
    s.far_consumed += bytes;
  } else {
    // Never up to the page's end, so no page is mapped here.
    s.offset_in_page = static_cast<uint16_t>(s.offset_in_page + bytes);
  }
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
