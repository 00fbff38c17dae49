// The file header: which magics are accepted, what the version message shows,
// the fixed-timing mark, the picture size, and a header cut short.
#include <cstring>

#include "anim/fixture.h"
#include "support/playback.h"

namespace dyrtest {
namespace {

const std::string VERSION_PREFIX =
    "DYR\x82\xCC\x83\x6F\x81\x5B\x83\x57\x83\x87\x83\x93\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7 [";

class HeaderTest : public PlayerFileTest {
 protected:
  // Opens bytes as the animation file and runs read_header; gives the exit
  // status the driver ends with when the header is refused (1; -1 when
  // accepted) and the console output. read_header itself never ends the
  // process.
  int read(const std::vector<uint8_t>& bytes, std::string& output) {
    open_animation(save("ANIM.DYR", bytes));
    capture();
    int status = -1;
    EXPECT_EQ(exit_status_of([&] { status = dyr::read_header(dyrtest::pb()) ? -1 : 1; }), -1);
    output = captured();
    return status;
  }

  static std::vector<uint8_t> with_first_bytes(const std::vector<uint8_t>& first) {
    dyrfile::Writer w;
    w.header(640, 400, 2);
    std::copy(first.begin(), first.end(), w.bytes.begin());
    w.record(5, 1);
    return w.bytes;
  }
};

TEST_F(HeaderTest, BothMagicsAreAcceptedAndLeaveTheStreamAtRecordOne) {
  for (const char* magic : {"DYR05", "DYR06"}) {
    SCOPED_TRACE(magic);
    dyrtest::power_on();
    dyrfile::Writer w;
    w.header(320, 200, 7, false, magic).record(0x1234, 0x99);
    std::string output;
    EXPECT_EQ(read(w.bytes, output), -1);
    EXPECT_EQ(output, "");
    EXPECT_EQ(dyrtest::pb().header.picture_width_bytes, 40);
    EXPECT_EQ(dyrtest::pb().header.picture_height, 200);
    EXPECT_EQ(dyrtest::pb().header.frame_count, 7);
    EXPECT_EQ(dyr::read_word(dyrtest::pb()), 0x1234);
    EXPECT_EQ(dyr::read_byte(dyrtest::pb()), 0x99);
    dos::stream_close(dyrtest::pb().dos, dyrtest::pb().source.file);
  }
}

// A wrong magic shows the bytes as read, up to the first zero byte among them.
TEST_F(HeaderTest, WrongMagicsAreRefusedWithTheVersionMessage) {
  struct Case {
    std::vector<uint8_t> file;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {with_first_bytes({'d', 'y', 'r', '0', '6'}), "dyr06"},
      {with_first_bytes({'D', 'Y', 'R', '0', '7'}), "DYR07"},
      {with_first_bytes({'A', 'B', 'C', 'D', 'E'}), "ABCDE"},
      {with_first_bytes({'D', 'Y', 0, 'R', '6'}), "DY"},
      {with_first_bytes({0xE3, 0x82, 0xA2, 0, 0}), "\xE3\x82\xA2"},
      {{}, ""},                  // an empty file
      {{'D', 'Y', 'R'}, "DYR"},  // shorter than the magic
      {{'D', 'Y', 'R', '0'}, "DYR0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    dyrtest::power_on();
    std::string output;
    EXPECT_EQ(read(c.file, output), 1);
    EXPECT_EQ(output, VERSION_PREFIX + c.shown + "]\n");
  }
}

TEST_F(HeaderTest, WidthIsKeptInWholeBytesTruncatingTowardZero) {
  const struct {
    int16_t width;
    int16_t bytes;
  } cases[] = {{15, 1}, {644, 80}, {640, 80}, {7, 0}, {8, 1}, {-15, -1}, {-8, -1}, {1000, 125}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    dyrtest::power_on();
    dyrfile::Writer w;
    w.header(c.width, 0xFFFE, 255);
    std::string output;
    ASSERT_EQ(read(w.bytes, output), -1);
    EXPECT_EQ(dyrtest::pb().header.picture_width_bytes, c.bytes);
    EXPECT_EQ(dyrtest::pb().header.picture_height, 0xFFFE);  // unchecked, unsigned
    EXPECT_EQ(dyrtest::pb().header.frame_count, 255);
  }
}

// The mark cancels frame stepping, slow play and the speed options; the
// rest of the command line stands. One byte off and nothing changes.
TEST_F(HeaderTest, FixedTimingMarkCancelsTheSpeedOptionsOnlyWhenExact) {
  const dyr::PlaybackOptions given{1, 1, 1, 3, 1, 1, 100, 50};
  for (int off_byte = -1; off_byte < 4; ++off_byte) {
    SCOPED_TRACE(off_byte);
    dyrtest::power_on();
    dyrfile::Writer w;
    w.header(640, 400, 1, true);
    if (off_byte >= 0) w.bytes[5 + off_byte] ^= 1;
    dyrtest::pb().options = given;
    std::string output;
    ASSERT_EQ(read(w.bytes, output), -1);
    const dyr::PlaybackOptions& o = dyrtest::pb().options;
    if (off_byte < 0) {
      EXPECT_EQ(o.frame_step, 0);
      EXPECT_EQ(o.slow_play, 0);
      EXPECT_EQ(o.no_wait, 0);
      EXPECT_EQ(o.speed_divisor, 1);
    } else {
      EXPECT_EQ(o.frame_step, 1);
      EXPECT_EQ(o.slow_play, 1);
      EXPECT_EQ(o.no_wait, 1);
      EXPECT_EQ(o.speed_divisor, 3);
    }
    EXPECT_EQ(o.repeat_play, 1);
    EXPECT_EQ(o.clear_at_end, 1);
    EXPECT_EQ(o.origin_x, 100);
    EXPECT_EQ(o.origin_y, 50);
  }
}

// Taken as read, the missing values would be a height of 65535 and a frame
// count of 255; the file is refused, naming it, before storage is chosen.
TEST_F(HeaderTest, ValidMagicWithHeaderCutShortIsRefused) {
  for (size_t length : {5u, 40u, 100u, 101u}) {
    SCOPED_TRACE(length);
    dyrtest::power_on();
    dyrfile::Writer w;
    w.header(640, 400, 1, true);
    w.bytes.resize(length);
    dyrtest::pb().options.slow_play = 1;
    std::string output;
    EXPECT_EQ(read(w.bytes, output), 1);
    EXPECT_EQ(output, path("ANIM.DYR") + ": the file header is cut short (" +
                          std::to_string(length) + " of 102 bytes).\n");
    EXPECT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_FILE);
    EXPECT_FALSE(dos::far_block_allocated(dyrtest::pb().dos));
  }
}

// Exactly the header and nothing more is a whole header with an empty stream.
TEST_F(HeaderTest, HeaderWithoutRecordsIsAccepted) {
  dyrfile::Writer w;
  w.header(640, 400, 1);
  std::string output;
  EXPECT_EQ(read(w.bytes, output), -1);
  EXPECT_EQ(dyr::read_byte(dyrtest::pb()), -1);
  EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
}

}  // namespace
}  // namespace dyrtest
