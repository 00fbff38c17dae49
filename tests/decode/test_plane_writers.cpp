// The decoders' plane writers: the standard back end and the census take a
// record's bytes inline, any other back end through the slots. Each record
// here is decoded once through the recording back end (the slots, one call
// per byte) and then through the standard back end and the census over it:
// the planes, the dropped accesses and the census's counts must be what the
// recorded calls make of them, with the origin placed so that some of the
// bytes fall past the planes' end or wrap at 65536.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/delta.h"
#include "decode/picture.h"
#include "decode_fixture.h"
#include "display/backend.h"
#include "display/census.h"
#include "display/standard.h"
#include "dyrfile_helpers.h"
#include "state/records.h"
#include "support/playback.h"

namespace {

using Planes = std::array<std::vector<uint8_t>, 4>;

struct WriterCase {
  const char* name;
  bool full_picture;  // else a delta record
  std::vector<uint8_t> record;
  uint16_t origin_x, origin_y;
};

void decode(const WriterCase& c) {
  dyrtest::pb().placement.origin_x_bytes = c.origin_x;
  dyrtest::pb().placement.origin_y = c.origin_y;
  dyrtest::feed_stream(c.record);
  if (c.full_picture) {
    dyr::draw_full_picture(dyrtest::pb());
  } else {
    dyr::apply_delta_record(dyrtest::pb());
  }
}

Planes standard_planes() {
  Planes out;
  for (int p = 0; p < 4; ++p)
    for (uint16_t a = 0; a < pc98::layout::PLANE_SHOWN_BYTES; ++a)
      out[p].push_back(dyrtest::pb().machine.peek(
          pc98::FarPtr{dyrtest::pb().standard.plane_base[p].seg,
                       static_cast<uint16_t>(dyrtest::pb().standard.plane_base[p].off + a)}));
  return out;
}

// A delta that writes at positions 1 and 2, 31990 to 31999 (the planes'
// last bytes, past them from an origin) and 255, reached by wrapping at
// 65536.
std::vector<uint8_t> spread_delta() {
  std::vector<uint8_t> d = {0x1F, 0x11, 0x22, 0x33, 0x44, 0x1A, 0x55, 0x66};
  d.insert(d.end(), {0xF0, 0xF4, 0x7C, 0x05, 0x77, 0x88});  // on by 31988
  d.insert(d.end(), {0x3F, 1, 2, 3, 4, 0x3F, 5, 6, 7, 8, 0x3F, 9, 10, 11, 12});
  d.insert(d.end(), {0xF0, 0x00, 0x84, 0x0F, 0x99, 0xAA, 0xBB, 0xCC});  // on by 33792
  d.insert(d.end(), {0x00, 0x00});
  return d;
}

std::vector<uint8_t> full_picture_of(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  std::vector<uint8_t> r = {
      static_cast<uint8_t>(left),       static_cast<uint8_t>(left >> 8),
      static_cast<uint8_t>(top),        static_cast<uint8_t>(top >> 8),
      static_cast<uint8_t>(width - 1),  static_cast<uint8_t>((width - 1) >> 8),
      static_cast<uint8_t>(height - 1), static_cast<uint8_t>((height - 1) >> 8)};
  const uint32_t bytes = ((width - 1u) / 8 + 1) * 4 * height;
  for (uint32_t i = 0; i < bytes; ++i) r.push_back(static_cast<uint8_t>(i * 7 + 1));
  r.push_back(0);
  r.push_back(0);
  const std::vector<uint8_t> p = palette_bytes(3);
  r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Where two sets of planes first differ, or "" when they do not.
std::string first_difference(const Planes& got, const Planes& want) {
  for (int p = 0; p < 4; ++p)
    for (size_t a = 0; a < want[p].size(); ++a)
      if (got[p][a] != want[p][a])
        return "plane " + std::to_string(p) + " byte " + std::to_string(a) + ": " +
               std::to_string(got[p][a]) + ", not " + std::to_string(want[p][a]);
  return "";
}

}  // namespace

TEST_F(DecodeTest, InlineWritersMakeWhatTheSlotCallsMake) {
  const std::vector<WriterCase> cases = {
      {"delta at the top left", false, spread_delta(), 0, 0},
      {"delta from an origin: the last positions drop, the wrapped ones land", false,
       spread_delta(), 7, 1},
      {"full picture over the planes' end", true, full_picture_of(8, 396, 24, 8), 3, 0},
      {"full picture at an origin past 65536 less its offsets", true, full_picture_of(0, 0, 16, 3),
       20, 818},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    dyrtest::power_on();
    // Through the slots: the calls the record makes.
    dyrtest::install_recording_backend();
    decode(c);
    const std::vector<dyrtest::BackendCall> recorded = dyrtest::recording().calls;

    // What those calls make of the standard planes.
    Planes expected;
    for (auto& p : expected) p.assign(pc98::layout::PLANE_SHOWN_BYTES, 0);
    uint32_t dropped = 0, writes = 0;
    uint8_t planes_seen = 0;
    for (const dyrtest::BackendCall& call : recorded) {
      if (call.kind != dyrtest::BackendCall::put && call.kind != dyrtest::BackendCall::xor_)
        continue;
      ++writes;
      planes_seen |= static_cast<uint8_t>(1u << call.plane);
      const auto a = static_cast<uint16_t>(c.origin_y * 80u + c.origin_x + call.offset);
      if (a >= pc98::layout::PLANE_SHOWN_BYTES) {
        ++dropped;
        continue;
      }
      uint8_t& b = expected[call.plane][a];
      b = call.kind == dyrtest::BackendCall::put ? call.value
                                                 : static_cast<uint8_t>(b ^ call.value);
    }
    ASSERT_GT(writes, 0u);

    for (const bool census : {false, true}) {
      SCOPED_TRACE(census ? "census drawing over the standard back end" : "standard back end");
      dyrtest::power_on(pc98::Config{});
      dos::console_set_mode(dyrtest::pb().dos, dos::ConsoleMode::off);
      dyr::start_display(dyrtest::pb());
      if (census) {
        dyr::install_census(dyrtest::pb());
        dyrtest::pb().census.lines = 10;
        dyrtest::pb().census.columns = 2;
        dyr::set_census_watch(dyrtest::pb(), true);
      }
      decode(c);
      EXPECT_EQ(first_difference(standard_planes(), expected), "");
      EXPECT_EQ(dyrtest::pb().display.dropped_accesses, dropped);
      if (census) {
        EXPECT_EQ(dyrtest::pb().census.writes, writes);
        EXPECT_EQ(dyrtest::pb().census.planes, planes_seen);
        // The first offset outside 10 lines of 2 columns, as the calls give it.
        uint16_t first_outside = 0;
        bool outside = false;
        for (const dyrtest::BackendCall& call : recorded) {
          if (call.kind == dyrtest::BackendCall::palette) continue;
          if (!outside && (call.offset / 80u >= 10 || call.offset % 80u >= 2)) {
            outside = true;
            first_outside = call.offset;
          }
        }
        EXPECT_EQ(dyrtest::pb().census.outside, outside);
        EXPECT_EQ(dyrtest::pb().census.first_outside, first_outside);
      }
    }
  }
}
