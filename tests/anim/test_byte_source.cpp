// The byte source over one stream in each storage mode: the same bytes and
// words must come back whether the stream is read from the file, from one far
// block or through the expanded-memory window.
#include "anim/fixture.h"
#include "pc98/ems.h"
#include "support/playback.h"

namespace dyrtest {
namespace {

// Longer than 64 KB (far segments) and four whole EMS pages and a bit.
constexpr uint32_t STREAM_BYTES = 70001;

pc98::Config config_for(uint8_t mode) {
  pc98::Config c;
  c.far_memory_bytes = mode == dyr::STORE_FAR ? pc98::DEFAULT_FAR_MEMORY : 0;
  c.ems_pages = mode == dyr::STORE_EMS ? 256 : 0;
  return c;
}

class ByteSourceTest : public PlayerFileTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    PlayerFileTest::SetUp();
    power(config_for(GetParam()));
    data_ = stream_bytes(STREAM_BYTES);
    load(save("ANIM.DYR", animation_file(data_)));
    ASSERT_EQ(dyrtest::pb().source.storage_mode, GetParam());
  }

  static void skip(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) dyr::read_byte(dyrtest::pb());
  }

  uint16_t word_at(uint32_t k) const { return static_cast<uint16_t>(data_[k] | data_[k + 1] << 8); }

  std::vector<uint8_t> data_;
};

// A page step or a segment carry in the wrong place shows up as one wrong
// byte here; a sign extension as a negative value.
TEST_P(ByteSourceTest, ReadsEveryByteInOrderThenEndsForGood) {
  for (uint32_t k = 0; k < STREAM_BYTES; ++k) {
    const int16_t b = dyr::read_byte(dyrtest::pb());
    ASSERT_EQ(b, data_[k]) << "stream byte " << k;
  }
  EXPECT_FALSE(dyr::end_of_stream(dyrtest::pb()));
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), -1);
  EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), -1);
  EXPECT_EQ(dyr::read_word(dyrtest::pb()), 0xFFFF);
  EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
}

TEST_P(ByteSourceTest, WordsAreLittleEndianAtEveryBoundary) {
  // Offsets where a word's two bytes lie on either side of an EMS page edge
  // (15999), a 64 KB segment edge (65535) or neither.
  uint32_t position = 0;
  for (uint32_t k : {0u, 15999u, 31999u, 40000u, 65535u, 69999u}) {
    skip(k - position);
    EXPECT_EQ(dyr::read_word(dyrtest::pb()), word_at(k)) << "word at " << k;
    position = k + 2;
  }
  EXPECT_FALSE(dyr::end_of_stream(dyrtest::pb()));
}

// With one byte left a word takes it and gives 0xFFFF; the next read finds
// the end.
TEST_P(ByteSourceTest, WordWithOneByteLeftConsumesItAndEnds) {
  skip(STREAM_BYTES - 1);
  EXPECT_EQ(dyr::read_word(dyrtest::pb()), 0xFFFF);
  EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), -1);
}

TEST_P(ByteSourceTest, RestoreReturnsToTheLoopPoint) {
  skip(100);
  dyr::save_loop_point(dyrtest::pb());
  dyr::restore_loop_point(dyrtest::pb());  // at once: nothing moves
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data_[100]);

  skip(50000);  // several pages and a segment on
  dyr::restore_loop_point(dyrtest::pb());
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data_[100]);
  EXPECT_EQ(dyr::read_word(dyrtest::pb()), word_at(101));

  // A pass again, across the pages, after a restore.
  dyr::restore_loop_point(dyrtest::pb());
  for (uint32_t k = 100; k < 40000; ++k) ASSERT_EQ(dyr::read_byte(dyrtest::pb()), data_[k]) << k;
}

// Past the end the loop point still gives its bytes, but the end state that
// the driver tests stays set.
TEST_P(ByteSourceTest, EndStateSurvivesARestore) {
  skip(10);
  dyr::save_loop_point(dyrtest::pb());
  skip(STREAM_BYTES);
  ASSERT_TRUE(dyr::end_of_stream(dyrtest::pb()));
  dyr::restore_loop_point(dyrtest::pb());
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data_[10]);
  EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
}

// A decoder's run of reads gives what read_byte gives, and leaves the source
// where read_byte alone would have: runs of many lengths end between reads
// of read_byte, across the file buffer's refill, EMS pages and far
// segments. A cursor given back one byte off, or a refill that lost its
// place, shows up as a wrong byte after the run.
TEST_P(ByteSourceTest, RunReadsAsReadByteDoesAndGivesItsPlaceBack) {
  uint32_t k = 0;
  for (uint32_t length = 1; k + length + 3 <= STREAM_BYTES; length = length * 3 + 1) {
    {
      dyr::StreamRun run(dyrtest::pb());
      for (uint32_t i = 0; i < length; ++i, ++k) ASSERT_EQ(run.byte(), data_[k]) << k;
      ASSERT_EQ(run.word(), word_at(k)) << k;
      k += 2;
    }
    ASSERT_EQ(dyr::read_byte(dyrtest::pb()), data_[k]) << "after the run, " << k;
    ++k;
  }
  dyr::StreamRun run(dyrtest::pb());
  for (; k < STREAM_BYTES; ++k) ASSERT_EQ(run.byte(), data_[k]) << k;
  EXPECT_FALSE(dyr::end_of_stream(dyrtest::pb()));
  EXPECT_EQ(run.byte(), -1);
  EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
  EXPECT_EQ(run.byte(), -1);
  EXPECT_EQ(run.word(), -1);
}

// After a restore past the end, a run's first read takes its byte as
// read_byte does but answers the end, as read_byte and end_of_stream do.
TEST_P(ByteSourceTest, RunAfterTheEndTakesOneByteAndEnds) {
  skip(10);
  dyr::save_loop_point(dyrtest::pb());
  skip(STREAM_BYTES);
  dyr::restore_loop_point(dyrtest::pb());
  {
    dyr::StreamRun run(dyrtest::pb());
    EXPECT_EQ(run.byte(), -1);
  }
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data_[11]);
}

std::string mode_name(const ::testing::TestParamInfo<uint8_t>& info) {
  static const char* const NAMES[] = {"File", "Far", "Ems"};
  return NAMES[info.param];
}

INSTANTIATE_TEST_SUITE_P(AllModes, ByteSourceTest,
                         ::testing::Values(dyr::STORE_FILE, dyr::STORE_FAR, dyr::STORE_EMS),
                         mode_name);

using FarSourceTest = PlayerFileTest;
using EmsSourceTest = PlayerFileTest;

// The cursor stays normalised and the bytes at block offsets 65535 and 65536
// follow each other without a wrap.
TEST_F(FarSourceTest, CursorStaysNormalisedAcrossSegments) {
  const std::vector<uint8_t> data = stream_bytes(STREAM_BYTES);
  load(save("ANIM.DYR", animation_file(data)));
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_FAR);
  const uint32_t start = dyrtest::pb().source.block_start.linear();
  for (uint32_t k = 0; k < 65535; ++k) dyr::read_byte(dyrtest::pb());
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data[65535]);
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data[65536]);
  EXPECT_LT(dyrtest::pb().source.read_cursor.off, 16);
  EXPECT_EQ(dyrtest::pb().source.read_cursor.linear() - start, 65537u);
}

// A block ending in memory that holds other bytes: nothing after it is read.
TEST_F(FarSourceTest, NothingPastTheBlockIsRead) {
  load(save("ANIM.DYR", animation_file({1, 2, 3})));
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_FAR);
  const uint32_t end = dyrtest::pb().source.block_start.linear() + 3;
  dyrtest::pb().machine.write8(end, 0x77);
  EXPECT_EQ(dyr::read_word(dyrtest::pb()), 513);
  EXPECT_EQ(dyr::read_word(dyrtest::pb()), 0xFFFF);  // 3, then the end
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), -1);
}

TEST_F(EmsSourceTest, PageAdvanceMapsTheNextPageOnItsLastByte) {
  pc98::Config c;
  c.far_memory_bytes = 0;
  power(c);
  const std::vector<uint8_t> data = stream_bytes(STREAM_BYTES);
  load(save("ANIM.DYR", animation_file(data)));
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_EMS);
  const pc98::FarPtr window{dyrtest::pb().source.page_frame_segment, 0};

  for (int i = 0; i < 15999; ++i) dyr::read_byte(dyrtest::pb());
  EXPECT_EQ(dyrtest::pb().source.current_logical_page, 0);
  EXPECT_EQ(dyrtest::pb().machine.peek(window), data[0]);
  dyr::read_byte(dyrtest::pb());
  EXPECT_EQ(dyrtest::pb().source.current_logical_page, 1);
  EXPECT_EQ(dyrtest::pb().source.offset_in_page, 0);
  EXPECT_EQ(dyrtest::pb().machine.peek(window), data[16000]);  // page 1 is in the window

  // Back from page 4 to a loop point in page 1: page 1 is mapped again.
  dyr::save_loop_point(dyrtest::pb());
  for (int i = 0; i < 50000; ++i) dyr::read_byte(dyrtest::pb());
  EXPECT_EQ(dyrtest::pb().source.current_logical_page, 4);
  dyr::restore_loop_point(dyrtest::pb());
  EXPECT_EQ(dyrtest::pb().machine.peek(window), data[16000]);
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data[16000]);
}

// A run over the page frame maps the next page as soon as it takes a page's
// last byte, as read_byte does, and not when the run ends; and it reads the
// new page through the window from then on.
TEST_F(EmsSourceTest, RunMapsTheNextPageOnItsLastByte) {
  pc98::Config c;
  c.far_memory_bytes = 0;
  power(c);
  const std::vector<uint8_t> data = stream_bytes(STREAM_BYTES);
  load(save("ANIM.DYR", animation_file(data)));
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_EMS);
  const pc98::FarPtr window{dyrtest::pb().source.page_frame_segment, 0};
  dyr::StreamRun run(dyrtest::pb());
  for (uint32_t k = 0; k < 15999; ++k) ASSERT_EQ(run.byte(), data[k]) << k;
  EXPECT_EQ(dyrtest::pb().machine.peek(window), data[0]);
  EXPECT_EQ(run.byte(), data[15999]);
  EXPECT_EQ(dyrtest::pb().source.current_logical_page, 1);
  EXPECT_EQ(dyrtest::pb().machine.peek(window), data[16000]);
  for (uint32_t k = 16000; k < 48000; ++k) ASSERT_EQ(run.byte(), data[k]) << k;
  EXPECT_EQ(dyrtest::pb().source.current_logical_page, 3);
}

}  // namespace
}  // namespace dyrtest
