// Delta records: the run list with its three advance forms, the plane mask,
// the palette flag.
#include <gtest/gtest.h>

#include <string>

#include "decode/delta.h"
#include "decode_fixture.h"
#include "dyrfile_helpers.h"
#include "support/playback.h"

using dyrtest::BackendCall;
using dyrtest::palette_call;
using dyrtest::xor_call;

namespace {

struct DeltaCase {
  const char* name;
  std::vector<uint8_t> record;
  std::vector<BackendCall> expected;
};

std::vector<BackendCall> palette_calls_from(uint8_t first) {
  std::vector<BackendCall> out;
  for (int i = 0; i < 16; ++i) {
    const uint8_t base = static_cast<uint8_t>(first + 3 * i);
    out.push_back(palette_call(static_cast<uint16_t>(i), base, static_cast<uint8_t>(base + 1),
                               static_cast<uint8_t>(base + 2)));
  }
  return out;
}

std::vector<uint8_t> with_palette(std::vector<uint8_t> b, uint8_t first) {
  const std::vector<uint8_t> p = palette_bytes(first);
  b.insert(b.end(), p.begin(), p.end());
  return b;
}

}  // namespace

// Each record is followed by a sentinel, which must be the next byte read:
// a decoder that read one byte too few or too many fails there.
TEST_F(DecodeTest, DeltaRecords) {
  const std::vector<DeltaCase> cases = {
      {"worked example",
       {0x23, 0xAA, 0xBB, 0x0F, 0x05, 0x11, 0x22, 0x33, 0x44, 0xF8, 0x40, 0x01, 0x5A, 0x10, 0x00,
        0x00},
       {xor_call(2, 2, 0xAA), xor_call(3, 2, 0xBB), xor_call(0, 7, 0x11), xor_call(1, 7, 0x22),
        xor_call(2, 7, 0x33), xor_call(3, 7, 0x44), xor_call(0, 327, 0x5A)}},
      {"empty record", {0x00, 0x00}, {}},
      {"palette only", with_palette({0x00, 0xFF}, 10), palette_calls_from(10)},
      {"palette flag other than FF ends the record", {0x00, 0x07}, {}},
      {"0x0M 0x00 writes at position 0", {0x08, 0x00, 0x5A, 0x00, 0x00}, {xor_call(0, 0, 0x5A)}},
      {"1F: advance 1, all four planes",
       {0x1F, 1, 2, 3, 4, 0x00, 0x00},
       {xor_call(0, 1, 1), xor_call(1, 1, 2), xor_call(2, 1, 3), xor_call(3, 1, 4)}},
      {"mask bit order: 4 is plane 1, 2 is plane 2",
       {0x14, 0x44, 0x12, 0x22, 0x00, 0x00},
       {xor_call(1, 1, 0x44), xor_call(2, 2, 0x22)}},
      {"E0 moves by 14 without writing", {0xE0, 0x18, 0x5A, 0x00, 0x00}, {xor_call(0, 15, 0x5A)}},
      {"F0 word moves by 4096 without writing",
       {0xF0, 0x00, 0x10, 0x18, 0x5A, 0x00, 0x00},
       {xor_call(0, 4097, 0x5A)}},
      {"byte advance of 255", {0x01, 0xFF, 0x77, 0x00, 0x00}, {xor_call(3, 255, 0x77)}},
      {"word advance wraps at 65536",
       {0xF0, 0x10, 0x00, 0xF8, 0xF0, 0xFF, 0x5A, 0x00, 0x00},
       {xor_call(0, 0, 0x5A)}},
      {"0F 00 writes again at the same position",
       {0x18, 0x11, 0x08, 0x00, 0x11, 0x00, 0x00},
       {xor_call(0, 1, 0x11), xor_call(0, 1, 0x11)}},
      {"runs then a palette", with_palette({0x21, 0x09, 0x00, 0xFF}, 0),
       [] {
         std::vector<BackendCall> v = {xor_call(3, 2, 0x09)};
         const auto p = palette_calls_from(0);
         v.insert(v.end(), p.begin(), p.end());
         return v;
       }()},
  };
  for (const DeltaCase& c : cases) {
    SCOPED_TRACE(c.name);
    dyrtest::install_recording_backend();
    std::vector<uint8_t> stream = c.record;
    stream.push_back(SENTINEL);
    dyrtest::feed_stream(stream);
    dyr::apply_delta_record(dyrtest::pb());
    EXPECT_EQ(calls(), c.expected);
    EXPECT_EQ(dyr::read_byte(dyrtest::pb()), SENTINEL);
  }
}

// XOR: the same record twice leaves the planes as they were, and a run that
// writes the same byte twice at one position cancels out.
TEST_F(DecodeTest, DeltaRecordTwiceRestoresThePlanes) {
  const std::vector<uint8_t> record = {0x23, 0xAA, 0xBB, 0x0F, 0x05, 0x11, 0x22, 0x33,
                                       0x44, 0xF8, 0x40, 0x01, 0x5A, 0x10, 0x00, 0x00};
  std::vector<uint8_t> stream = record;
  stream.insert(stream.end(), record.begin(), record.end());
  dyrtest::feed_stream(stream);
  dyr::apply_delta_record(dyrtest::pb());
  EXPECT_EQ(dyrtest::recording().planes[0][327], 0x5A);
  dyr::apply_delta_record(dyrtest::pb());
  for (const auto& plane : dyrtest::recording().planes)
    for (uint8_t b : plane) ASSERT_EQ(b, 0);
}

// A record cut by the end of the stream stops at once: the end-of-stream
// value is never XORed into a plane, and the decoder does not loop on it.
TEST_F(DecodeTest, DeltaRecordCutShortStops) {
  const std::vector<DeltaCase> cases = {
      {"inside the data bytes", {0x23, 0xAA}, {xor_call(2, 2, 0xAA)}},
      {"after a control byte that wants an operand", {0x0F}, {}},
      {"inside a word advance", {0xF8, 0x40}, {}},
      {"before the palette flag", {0x18, 0x01, 0x00}, {xor_call(0, 1, 0x01)}},
      {"inside the palette block", {0x00, 0xFF, 1, 2, 3, 4, 5}, {palette_call(0, 1, 2, 3)}},
      {"nothing at all", {}, {}},
  };
  for (const DeltaCase& c : cases) {
    SCOPED_TRACE(c.name);
    dyrtest::install_recording_backend();
    dyrtest::feed_stream(c.record);
    dyr::apply_delta_record(dyrtest::pb());
    EXPECT_EQ(calls(), c.expected);
    EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
  }
}

// A record longer than the stream's buffer: its entries of every length (1 to
// 7 bytes, most of them long) cross each refill at every place inside them
// (the record is read again after leading entries of one byte, 0 to 6 of
// them), and each is read exactly as written, whether its bytes lie ready in
// the buffer or not; the same record cut in the middle of an entry stops
// there.
TEST_F(DecodeTest, DeltaRecordAcrossBufferRefills) {
  for (int lead = 0; lead < 7; ++lead) {
    SCOPED_TRACE("leading one-byte entries: " + std::to_string(lead));
    std::vector<uint8_t> record(static_cast<size_t>(lead), 0x10);
    std::vector<BackendCall> expected;
    std::vector<size_t> value_at;  // where each call's byte lies in the record
    uint16_t position = static_cast<uint16_t>(lead);
    uint8_t value = 1;
    for (int i = 0; record.size() < 3 * dos::STREAM_BUFFER_BYTES; ++i) {
      // Mostly all four planes; every mask now and then, but a control byte
      // of 0 would end the run list.
      uint8_t mask = i % 4 == 0 ? static_cast<uint8_t>(i / 4 % 16) : 15;
      if (mask == 0 && i % 3 == 1) mask = 5;
      switch (i % 3) {  // the three advance forms
        case 0:
          record.push_back(static_cast<uint8_t>(0x10 | mask));
          position = static_cast<uint16_t>(position + 1);
          break;
        case 1:
          record.push_back(mask);
          record.push_back(3);
          position = static_cast<uint16_t>(position + 3);
          break;
        default:
          record.push_back(static_cast<uint8_t>(0xF0 | mask));
          record.push_back(0x02);
          record.push_back(0x01);
          position = static_cast<uint16_t>(position + 0x0102);
          break;
      }
      for (uint16_t plane = 0; plane < 4; ++plane) {
        if ((mask & (8 >> plane)) == 0) continue;
        value_at.push_back(record.size());
        record.push_back(value);
        expected.push_back(xor_call(plane, position, value));
        value = static_cast<uint8_t>(value % 251 + 1);
      }
    }
    dyrtest::install_recording_backend();
    std::vector<uint8_t> stream = record;
    stream.insert(stream.end(), {0x00, 0x00, SENTINEL});
    dyrtest::feed_stream(stream);
    dyr::apply_delta_record(dyrtest::pb());
    ASSERT_EQ(calls().size(), expected.size());
    EXPECT_TRUE(calls() == expected);
    EXPECT_EQ(dyr::read_byte(dyrtest::pb()), SENTINEL);

    // Cut before the second plane byte of the last entry that writes two.
    size_t kept = expected.size() - 1;
    while (expected[kept].offset != expected[kept - 1].offset) --kept;
    dyrtest::install_recording_backend();
    dyrtest::feed_stream(std::vector<uint8_t>(record.begin(), record.begin() + value_at[kept]));
    dyr::apply_delta_record(dyrtest::pb());
    EXPECT_EQ(calls().size(), kept);
    EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
  }
}
