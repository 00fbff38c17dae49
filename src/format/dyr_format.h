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

}  // namespace dyr
