// The byte source: the frame-record stream one byte or word at a time, from
// the file, one far memory block or expanded memory, and the loop point.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "pc98/machine.h"

namespace dyr {

enum StorageMode : uint8_t { STORE_FILE = 0, STORE_FAR = 1, STORE_EMS = 2 };

struct ByteSource {
  uint8_t storage_mode = STORE_FILE;
  dos::Stream* file = nullptr;  // the open animation file (STORE_FILE)
  uint32_t data_size = 0;       // stream bytes held in the memory modes

  // STORE_FAR
  pc98::FarPtr block_start;
  pc98::FarPtr read_cursor;  // normalised: offset part below 16
  uint32_t far_consumed = 0;

  // STORE_EMS
  uint16_t handle = 0;
  uint16_t page_frame_segment = 0;
  uint16_t current_logical_page = 0;
  uint16_t offset_in_page = 0;
  uint16_t page_count = 0;

  // The loop point, by mode.
  int32_t loop_file_position = 0;
  pc98::FarPtr loop_cursor;
  uint32_t loop_far_consumed = 0;
  uint16_t loop_page = 0;
  uint16_t loop_offset = 0;

  // Sticky: a read went past the end of the stream (or the file failed). A
  // restore of the loop point does not clear it.
  bool ended = false;

  // Reads made while preloading: far pieces of FAR_READ_CHUNK or EMS pages.
  uint16_t preload_reads = 0;
};
extern ByteSource source;

constexpr uint16_t EMS_PAGE_BYTES = 16000;
constexpr uint16_t FAR_READ_CHUNK = 60000;

// 0..255, or -1 past the end of the stream (in every mode, never reading
// outside the block or the allocated pages).
int16_t read_byte();
// Little-endian; 0xFFFF when either byte is missing.
uint16_t read_word();
void save_loop_point();
void restore_loop_point();
// Whether a read has gone past the end of the stream.
bool end_of_stream();

}  // namespace dyr
