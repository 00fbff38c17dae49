// The byte source: the frame-record stream one byte or word at a time, from
// the file, one far memory block or expanded memory, and the loop point.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "pc98/machine.h"
#include "state/records.h"

namespace dyr {

// The byte source's record (ByteSource, StorageMode) is the playback's
// pb.source (state/records.h).

constexpr uint16_t EMS_PAGE_BYTES = 16000;
constexpr uint16_t FAR_READ_CHUNK = 60000;

// 0..255, or -1 past the end of the stream (in every mode, never reading
// outside the block or the allocated pages).
[[gnu::always_inline]] inline int16_t read_byte(Playback& pb);
// Little-endian; 0xFFFF when either byte is missing.
inline uint16_t read_word(Playback& pb);
void save_loop_point(Playback& pb);
void restore_loop_point(Playback& pb);
// Whether a read has gone past the end of the stream.
inline bool end_of_stream(Playback& pb) {
  return pb.source.ended;
}

// --- the reads, inline: every byte of the stream passes here -------------------
//
// Past the end of the stream every mode answers as the file does (-1 for a
// byte, 0xFFFF for a word) and sets the sticky end state. In the memory modes
// the end is the data size, so nothing outside the far block or the
// allocated pages is ever read.

namespace byte_source_detail {

inline int16_t past_the_end(Playback& pb) {
  pb.source.ended = true;
  return -1;
}

// One step of the far read cursor: the offset part gains one, then the
// cursor is normalised again. The cursor is normalised before every step: it
// is set only to far_alloc's block start (normalised by from_linear), to the
// saved loop point (an earlier cursor) and by this step. So the offset part
// is at most 16 here and never carries out of its 16 bits.
inline void step_far_cursor(Playback& pb) {
  pc98::FarPtr& c = pb.source.read_cursor;
  const uint32_t offset = uint32_t{c.off} + 1;
  c.seg = static_cast<uint16_t>(c.seg + offset / 16);
  c.off = static_cast<uint16_t>(offset % 16);
  ++pb.source.far_consumed;
}

inline int16_t read_far_byte(Playback& pb) {
  if (pb.source.far_consumed >= pb.source.data_size) return past_the_end(pb);
  const uint8_t value = pb.machine.peek(pb.source.read_cursor);
  step_far_cursor(pb);
  return value;
}

// The read that took the last byte of a page maps the next page, so that the
// window always shows the page of the next byte (byte_source.cpp).
void next_ems_page(Playback& pb);

inline int16_t read_ems_byte(Playback& pb) {
  const uint32_t position =
      uint32_t{pb.source.current_logical_page} * EMS_PAGE_BYTES + pb.source.offset_in_page;
  if (position >= pb.source.data_size) return past_the_end(pb);
  const uint8_t value =
      pb.machine.peek(pc98::FarPtr{pb.source.page_frame_segment, pb.source.offset_in_page});
  if (++pb.source.offset_in_page == EMS_PAGE_BYTES) next_ems_page(pb);
  return value;
}

inline int16_t read_file_byte(Playback& pb) {
  const int value = dos::stream_getc(pb.source.file);  // -1 without a file, too
  if (value < 0) [[unlikely]]
    return past_the_end(pb);
  return static_cast<int16_t>(value);
}

}  // namespace byte_source_detail

[[gnu::always_inline]] inline int16_t read_byte(Playback& pb) {
  switch (pb.source.storage_mode) {
    case STORE_FAR:
      return byte_source_detail::read_far_byte(pb);
    case STORE_EMS:
      return byte_source_detail::read_ems_byte(pb);
    default:
      return byte_source_detail::read_file_byte(pb);
  }
}

inline uint16_t read_word(Playback& pb) {
  // Two byte steps in every mode; when the first byte is missing the second
  // is not asked for, and when only the second is missing the first stays
  // consumed.
  const int16_t low = read_byte(pb);
  if (low < 0) return 0xFFFF;
  const int16_t high = read_byte(pb);
  if (high < 0) return 0xFFFF;
  return static_cast<uint16_t>(low | (high << 8));
}

// read_byte, out of line: the path of a StreamRun's byte that does not lie
// ready in its run.
int16_t read_byte_past_buffer(Playback& pb);

// The stream's next bytes that lie one after the other in the machine's
// memory in the two memory modes (byte_source.cpp): from the far cursor up
// to the end of the data, or from the EMS cursor up to the end of the data
// or to the page's last byte, whichever comes first. The page's last byte
// is left to read_byte, whose read of it maps the next page at once. Empty
// once the stream has ended, or where the memory is a device's own. The
// run's start is kept in the source (memory_run_start) for give_back.
const uint8_t* take_memory_run(Playback& pb, const uint8_t*& end);
// Moves the cursor of the memory mode on to next, within the run taken.
void give_back_memory_run(Playback& pb, const uint8_t* next);

// A decoder's run of reads, each one read_byte followed by end_of_stream.
// The bytes that lie ready (in the file's buffer, in the far block, in the
// mapped EMS page) are taken through a cursor of the run's own, which the
// compiler keeps in a register; every other byte (the buffer's refill, the
// last byte of an EMS page, the end) is read by read_byte, with the cursor
// given back to the stream first and taken again after. The cursor is given
// back when the run ends too, so whenever anything else reads or looks at
// the stream it is exactly as read_byte alone would have left it. Nothing
// else may read the source while a run is held.
class StreamRun {
 public:
  explicit StreamRun(Playback& pb) : pb_(pb) { take(); }
  ~StreamRun() { give_back(); }
  StreamRun(const StreamRun&) = delete;
  StreamRun& operator=(const StreamRun&) = delete;

  // 0..255, or -1 once the stream has ended (by this read or an earlier one).
  [[gnu::always_inline]] int16_t byte() {
    if (next_ != end_) [[likely]]
      return *next_++;
    return byte_past_buffer();
  }
  // The bytes that lie ready, from cursor() up to ready_end(): a decoder may
  // read them itself, in order, and then hand back where it stopped with
  // set_cursor(); byte() goes on from there.
  const uint8_t* cursor() const { return next_; }
  const uint8_t* ready_end() const { return end_; }
  void set_cursor(const uint8_t* next) { next_ = next; }
  // Little-endian, as read_word; -1 once the stream has ended.
  int32_t word() {
    const int16_t low = byte();
    if (low < 0) return -1;
    const int16_t high = byte();
    if (high < 0) return -1;
    return low | (high << 8);
  }

 private:
  // The ready bytes are taken only while the stream has not ended, so a
  // byte taken from them is never one that end_of_stream would refuse.
  void take() {
    const ByteSource& source = pb_.source;
    if (source.storage_mode == STORE_FILE || source.ended) [[likely]] {
      file_ = source.storage_mode == STORE_FILE && !source.ended ? source.file : nullptr;
      next_ = file_ != nullptr ? file_->next : nullptr;
      end_ = file_ != nullptr ? file_->end : nullptr;
    } else {
      file_ = nullptr;
      next_ = take_memory_run(pb_, end_);
    }
  }
  void give_back() {
    if (file_ != nullptr) [[likely]] {
      file_->next = next_;
    } else if (next_ != nullptr) {
      give_back_memory_run(pb_, next_);
    }
  }
  // Out of line (byte_source.cpp), so that the code of a decoder's run,
  // which the compiler keeps in registers, stays small.
  int16_t byte_past_buffer();

  Playback& pb_;
  dos::Stream* file_ = nullptr;  // in the file mode
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace dyr
