// The DYR file format: the 102-byte header and the frame records. The one
// description of the layout, read by the player, dyrtool and the writer that
// builds files for the demo and the tests. It depends on nothing.
//
//   offset  bytes  field
//        0      5  magic: "DYR05" or "DYR06"
//        5      4  fixed-timing mark (8C C5 92 E8, "fixed" in Shift-JIS) or anything else
//        9     88  not used
//       97      2  picture width in pixels, signed, little-endian
//       99      2  picture height in lines, little-endian
//      101      1  frame count
//
// Each frame record: a delay word (timer ticks), a type byte, then the
// payload of its type. The first record is always a full picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dyr {

constexpr int HEADER_BYTES = 102;

constexpr size_t MAGIC_OFFSET = 0;
constexpr size_t MAGIC_BYTES = 5;
constexpr size_t MARK_OFFSET = 5;
constexpr size_t MARK_BYTES = 4;
constexpr size_t UNUSED_OFFSET = 9;
constexpr size_t UNUSED_BYTES = 88;
constexpr size_t WIDTH_OFFSET = 97;
constexpr size_t HEIGHT_OFFSET = 99;
constexpr size_t FRAME_COUNT_OFFSET = 101;
static_assert(MARK_OFFSET == MAGIC_OFFSET + MAGIC_BYTES);
static_assert(UNUSED_OFFSET == MARK_OFFSET + MARK_BYTES);
static_assert(WIDTH_OFFSET == UNUSED_OFFSET + UNUSED_BYTES);
static_assert(FRAME_COUNT_OFFSET + 1 == static_cast<size_t>(HEADER_BYTES));

// The two magics a file may start with, MAGIC_BYTES each.
constexpr const char* MAGIC_DYR05 = "DYR05";
constexpr const char* MAGIC_DYR06 = "DYR06";

// "kotei" (fixed), in Shift-JIS: the file plays at its recorded timing.
constexpr std::array<uint8_t, MARK_BYTES> FIXED_TIMING_MARK = {0x8C, 0xC5, 0x92, 0xE8};

// The record types with a payload; every other type only paces its frame.
enum RecordType : uint8_t { RECORD_DELTA = 0, RECORD_TEXT = 3, RECORD_PAUSE = 4 };

// --- the payloads ---------------------------------------------------------------

// The most records one pass holds: the header's frame count is one byte.
constexpr uint32_t MAX_PASS_RECORDS = 255;
// The longest delay a record's delay word holds, in ticks.
constexpr uint32_t MAX_DELAY_TICKS = 65535;
// The text of a text record: at most this many bytes, its 0 byte included
// when it is shorter.
constexpr size_t TEXT_FIELD_BYTES = 80;
// A palette block: 16 colour registers of red, green, blue levels.
constexpr size_t PALETTE_BLOCK_BYTES = 48;
// The order of the four planes within each line of a full picture, by the
// player's plane numbering.
constexpr std::array<int, 4> PICTURE_PLANE_ORDER = {0, 2, 1, 3};

// The picture's width in plane bytes as the placement and the decoders use
// it: the header's width / 8, with a negative width taken as 0 bytes.
constexpr uint32_t width_in_bytes(int16_t picture_width_bytes) {
  return picture_width_bytes > 0 ? static_cast<uint32_t>(picture_width_bytes) : 0;
}

// The plane bytes a width in pixels touches, a partial byte included (a
// negative width touches none): the area dyrtool checks writes against.
constexpr uint32_t covered_bytes(int16_t width_pixels) {
  return width_pixels > 0 ? (static_cast<uint32_t>(width_pixels) + 7) / 8 : 0;
}

// --- the largest file a frame count allows -------------------------------------
//
// The player reads one pass of records and never asks how long the file is,
// so a reader that takes the whole file needs a bound of its own. A file is
// valid when everything it draws lies on the 640x400 screen (80 plane bytes
// a line, 400 lines, four planes), no delta record writes a plane byte twice
// and every run writes a byte. Its records are then at most:
namespace limits {
constexpr uint32_t SCREEN_LINE_BYTES = 80;
constexpr uint32_t SCREEN_LINES = 400;
constexpr uint32_t SCREEN_PLANE_BYTES = SCREEN_LINE_BYTES * SCREEN_LINES;  // one plane
constexpr uint32_t RECORD_FRAMING_BYTES = 3;                               // delay word, type
constexpr uint32_t PALETTE_BLOCK_BYTES = static_cast<uint32_t>(dyr::PALETTE_BLOCK_BYTES);
// The full picture: four rectangle words, a screen of image bytes in four
// planes, two ignored bytes and the palette block.
constexpr uint32_t MAX_FULL_PICTURE_RECORD_BYTES =
    RECORD_FRAMING_BYTES + 8 + 4 * SCREEN_PLANE_BYTES + 2 + PALETTE_BLOCK_BYTES;
// A delta record: at most one run for every plane byte of the screen, each
// run at most 4 bytes (its control byte, a word advance and one data byte;
// runs that write several planes, or advance by a nibble or a byte, cost less
// a byte), then the end of the list, the palette flag and a palette block.
constexpr uint32_t MAX_DELTA_RECORD_BYTES =
    RECORD_FRAMING_BYTES + 4 * 4 * SCREEN_PLANE_BYTES + 1 + 1 + PALETTE_BLOCK_BYTES;
// A text record: the ignored byte, column, row and at most 80 text bytes. A
// pause record, and every other type, is its framing alone.
constexpr uint32_t MAX_TEXT_RECORD_BYTES = RECORD_FRAMING_BYTES + 3 + TEXT_FIELD_BYTES;
static_assert(MAX_TEXT_RECORD_BYTES < MAX_DELTA_RECORD_BYTES);
}  // namespace limits

// The header, the full picture, then the other frame_count - 1 records of the
// pass and the loop-back record, each at most a delta record (a frame count
// of 0 plays as 1). 640,216 bytes for one frame, 130,701,678 for 255.
constexpr uint64_t max_file_bytes(uint8_t frame_count) {
  const uint64_t later = frame_count > 1 ? frame_count : 1;
  return static_cast<uint64_t>(HEADER_BYTES) + limits::MAX_FULL_PICTURE_RECORD_BYTES +
         later * limits::MAX_DELTA_RECORD_BYTES;
}
static_assert(max_file_bytes(1) == 640216);
static_assert(max_file_bytes(255) == 130701678);

}  // namespace dyr
