// The full picture, the palette block and clearing the picture area.
#include <gtest/gtest.h>

#include <vector>

#include "anim/header.h"
#include "decode/delta.h"
#include "decode/picture.h"
#include "decode_fixture.h"
#include "display/backend.h"
#include "dos/dos.h"
#include "dyrfile_helpers.h"
#include "pc98/machine.h"
#include "support/playback.h"

using dyrtest::BackendCall;
using dyrtest::palette_call;
using dyrtest::put_call;

namespace {

// A full-picture payload whose image bytes count up from 1, so every put
// names the stream position it came from.
std::vector<uint8_t> picture_payload(uint16_t left, uint16_t top, uint16_t wl1, uint16_t hl1,
                                     uint16_t ignored = 0) {
  std::vector<uint8_t> b;
  append_word(b, left);
  append_word(b, top);
  append_word(b, wl1);
  append_word(b, hl1);
  const size_t image = 4 * (size_t{hl1} + 1) * ((wl1 >> 3) + 1);
  for (size_t i = 0; i < image; ++i) b.push_back(static_cast<uint8_t>(i + 1));
  append_word(b, ignored);
  for (int i = 0; i < 48; ++i) b.push_back(static_cast<uint8_t>(i));
  b.push_back(SENTINEL);
  return b;
}

}  // namespace

// Left edge 13 starts at byte column 1 (not shifted within the byte); a width
// less one of 8 gives two bytes a row; each line holds its rows in the plane
// order 0, 2, 1, 3. A decoder that used 0, 1, 2, 3 would swap planes 1 and 2.
TEST_F(DecodeTest, FullPictureOddLeftEdgeTwoLinesInFilePlaneOrder) {
  dyrtest::feed_stream(picture_payload(13, 2, 8, 1));
  dyr::draw_full_picture(dyrtest::pb());
  const std::vector<BackendCall> puts = dyrtest::recording().of_kind(BackendCall::put);
  const std::vector<BackendCall> expected = {
      put_call(0, 161, 1),  put_call(0, 162, 2),  put_call(2, 161, 3),  put_call(2, 162, 4),
      put_call(1, 161, 5),  put_call(1, 162, 6),  put_call(3, 161, 7),  put_call(3, 162, 8),
      put_call(0, 241, 9),  put_call(0, 242, 10), put_call(2, 241, 11), put_call(2, 242, 12),
      put_call(1, 241, 13), put_call(1, 242, 14), put_call(3, 241, 15), put_call(3, 242, 16),
  };
  EXPECT_EQ(puts, expected);
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), SENTINEL);
}

// Widths less one 0..7 give one byte per row, 8 gives two; heights less one
// of 0 give one line. The two ignored bytes never matter.
TEST_F(DecodeTest, FullPictureRowWidthsAndOneLine) {
  struct Case {
    uint16_t width_less_one;
    uint16_t ignored;
    size_t row_bytes;
  };
  for (const Case c :
       {Case{0, 0, 1}, Case{1, 0xFFFF, 1}, Case{5, 0x00FF, 1}, Case{7, 0, 1}, Case{8, 0x1234, 2}}) {
    SCOPED_TRACE(c.width_less_one);
    dyrtest::install_recording_backend();
    dyrtest::feed_stream(picture_payload(0, 0, c.width_less_one, 0, c.ignored));
    dyr::draw_full_picture(dyrtest::pb());
    const auto puts = dyrtest::recording().of_kind(BackendCall::put);
    ASSERT_EQ(puts.size(), 4 * c.row_bytes);
    EXPECT_EQ(puts.back().offset, c.row_bytes - 1);
    EXPECT_EQ(dyrtest::recording().of_kind(BackendCall::palette).size(), 16u);
    EXPECT_EQ(dyr::read_byte(dyrtest::pb()), SENTINEL);
  }
}

// The full screen: 4 x 80 x 400 puts covering offsets 0..31999, then the
// palette after every image byte.
TEST_F(DecodeTest, FullScreenPicture) {
  dyrtest::feed_stream(picture_payload(0, 0, 639, 399));
  dyr::draw_full_picture(dyrtest::pb());
  const auto& c = calls();
  ASSERT_EQ(c.size(), 4u * 80 * 400 + 16);
  EXPECT_EQ(c[4 * 80 * 400 - 1], put_call(3, 31999, static_cast<uint8_t>(4 * 80 * 400)));
  for (size_t i = 4 * 80 * 400; i < c.size(); ++i) EXPECT_EQ(c[i].kind, BackendCall::palette);
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), SENTINEL);
}

// A rectangle whose last line lies beyond 65535 ends, takes exactly its
// payload, and its offsets wrap at 65536 (line 65535 is offset 65456).
TEST_F(DecodeTest, FullPictureLinesPastTheSixteenBitRangeStillEnd) {
  dyrtest::feed_stream(picture_payload(0, 65535, 0, 1));
  dyr::draw_full_picture(dyrtest::pb());
  const auto puts = dyrtest::recording().of_kind(BackendCall::put);
  ASSERT_EQ(puts.size(), 8u);
  EXPECT_EQ(puts[0].offset, static_cast<uint16_t>(65535u * 80));
  EXPECT_EQ(puts[4].offset, 0);  // line 0 after the wrap
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), SENTINEL);
}

// Entry by entry, red, green, blue, each register loaded before the next
// entry is read; levels reach the back end unchecked.
TEST_F(DecodeTest, PaletteBlockLoadsAllSixteenInOrder) {
  std::vector<uint8_t> b;
  for (int i = 0; i < 16; ++i) {
    b.push_back(static_cast<uint8_t>(i));
    b.push_back(static_cast<uint8_t>(15 - i));
    b.push_back(static_cast<uint8_t>(i == 7 ? 200 : i / 2));
  }
  b.push_back(SENTINEL);
  dyrtest::feed_stream(b);
  dyr::load_palette_block(dyrtest::pb());
  ASSERT_EQ(calls().size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(calls()[i], palette_call(static_cast<uint16_t>(i), static_cast<uint8_t>(i),
                                       static_cast<uint8_t>(15 - i),
                                       static_cast<uint8_t>(i == 7 ? 200 : i / 2)));
  }
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), SENTINEL);
}

// picture_height + 1 lines; planes innermost in natural order; width 0 writes
// nothing; a negative width clears nothing either.
TEST_F(DecodeTest, ClearPictureArea) {
  struct Case {
    int16_t width_bytes;
    uint16_t height;
    size_t puts;
  };
  for (const Case c :
       {Case{3, 0, 12}, Case{80, 399, 4 * 80 * 400}, Case{0, 399, 0}, Case{-2, 10, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width_bytes << "x" << c.height);
    dyrtest::install_recording_backend();
    dyrtest::pb().header.picture_width_bytes = c.width_bytes;
    dyrtest::pb().header.picture_height = c.height;
    dyr::clear_picture_area(dyrtest::pb());
    ASSERT_EQ(calls().size(), c.puts);
    if (c.puts == 0) continue;
    EXPECT_EQ(calls()[0], put_call(0, 0, 0));
    EXPECT_EQ(calls()[1], put_call(1, 0, 0));
    EXPECT_EQ(calls()[3], put_call(3, 0, 0));
    EXPECT_EQ(calls()[4], put_call(0, 1, 0));
    EXPECT_EQ(calls().back(),
              put_call(3, static_cast<uint16_t>(c.height * 80 + c.width_bytes - 1), 0));
  }
}

// A damaged header's huge picture area (a height up to 65535, a width past
// the screen) ends quickly and clears exactly the offsets its lines reach
// (they wrap at 65536), without visiting each of them again and again.
TEST_F(DecodeTest, HugePictureAreasClearWhatTheirLinesReach) {
  struct Case {
    int16_t width_bytes;
    uint16_t height;
  };
  for (const Case c :
       {Case{3, 65535}, Case{100, 65535}, Case{100, 300}, Case{81, 0}, Case{4095, 20}}) {
    SCOPED_TRACE(testing::Message() << c.width_bytes << " x " << c.height);
    dyrtest::install_recording_backend();
    dyrtest::pb().header.picture_width_bytes = c.width_bytes;
    dyrtest::pb().header.picture_height = c.height;
    dyr::clear_picture_area(dyrtest::pb());
    std::vector<bool> cleared(4 * 65536), reached(4 * 65536);
    for (const auto& call : calls()) {
      EXPECT_EQ(call.value, 0);
      cleared[call.plane * 65536 + call.offset] = true;
    }
    for (uint32_t y = 0; y <= c.height; ++y)
      for (uint32_t x = 0; x < static_cast<uint32_t>(c.width_bytes); ++x)
        for (uint32_t p = 0; p < 4; ++p) reached[p * 65536 + ((y * 80 + x) & 0xFFFF)] = true;
    EXPECT_EQ(cleared, reached);
    EXPECT_LE(calls().size(), 4u * 4096 * 80);
  }
}

// A picture cut by the end of the stream stops at once: nothing of the
// end-of-stream value is put on the screen, and no palette is loaded.
TEST_F(DecodeTest, FullPictureCutShortStopsAtTheEnd) {
  std::vector<uint8_t> b = picture_payload(0, 0, 7, 1);
  b.resize(8 + 5);  // the rectangle and five image bytes
  dyrtest::feed_stream(b);
  dyr::draw_full_picture(dyrtest::pb());
  EXPECT_EQ(calls().size(), 5u);
  EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
}

namespace {

void count_wake(void* count) {
  ++*static_cast<int*>(count);
}

struct MonitorCase {
  const char* name;
  std::vector<uint8_t> stream;
  void (*run)(dyr::Playback&);
  uint32_t written;  // the linear address of a byte the procedure writes
};

}  // namespace

// The standard machine's plane operations store their bytes without telling
// the monitor; each procedure that writes planes tells it when it ends, on
// every way out. One that forgot (or a delta record cut short that returned
// without it) would leave a window that waits for a change asleep on a
// stale picture.
TEST_F(DecodeTest, PlaneWritersTellTheMonitorWhenTheyEnd) {
  const MonitorCase cases[] = {
      {"delta record", {0x18, 0x5A, 0x00, 0x00}, dyr::apply_delta_record, 0xE0001},
      {"delta record cut short", {0x1F, 0x11, 0x22}, dyr::apply_delta_record, 0xB8001},
      {"full picture", picture_payload(0, 0, 7, 0), dyr::draw_full_picture, 0xA8000},
      {"clearing the picture area", {}, dyr::clear_picture_area, 0xA8000},
  };
  for (const MonitorCase& c : cases) {
    SCOPED_TRACE(c.name);
    dyrtest::power_on(pc98::Config{});
    dos::console_set_mode(dyrtest::pb().dos, dos::ConsoleMode::off);
    dyr::init_standard_display(dyrtest::pb());
    dyrtest::pb().header.picture_width_bytes = 1;
    pc98::Machine& m = dyrtest::pb().machine;
    m.write8(c.written, 0xC3);  // so that clearing changes it
    dyrtest::feed_stream(c.stream);

    int wakes = 0;
    m.video_watch().set_wake(count_wake, &wakes);
    m.video_watch().arm();
    const uint64_t before = m.video_generation();
    c.run(dyrtest::pb());
    EXPECT_NE(m.read8(c.written), 0xC3) << "the procedure writes the byte";
    EXPECT_NE(m.video_generation(), before);
    EXPECT_EQ(wakes, 1);
    m.video_watch().set_wake(nullptr, nullptr);
  }
}
