// Text records and pause records, seen on the console's byte stream.
#include <gtest/gtest.h>

#include <string>

#include "anim/header.h"
#include "decode/text.h"
#include "decode_fixture.h"
#include "pc98/keyboard.h"
#include "state/records.h"
#include "support/playback.h"

using dyrtest::BackendCall;

namespace {

struct TextCase {
  const char* name;
  uint16_t origin_x, origin_y;  // bytes and lines, as after placement
  uint8_t ignored, column, row;
  std::string text;  // the bytes of the text field, 0 byte included when there is one
  std::string expected;
};

}  // namespace

TEST_F(DecodeTest, TextRecords) {
  const std::string t79(79, 'a');
  const std::string t80(80, 'b');
  const std::vector<TextCase> cases = {
      {"message position", 3, 5, 0, 0xFF, 0xFF, std::string("Hello\0", 6),
       "\033[13;14H\033[0KHello"},
      {"picture-relative: origin 10 bytes, 40 lines", 10, 40, 0, 1, 1, std::string("x\0", 2),
       "\033[3;11H\033[0Kx"},
      {"relative without an origin", 0, 0, 0, 5, 7, std::string("at\0", 3), "\033[7;5H\033[0Kat"},
      {"column at the message position, row relative", 10, 40, 0, 0xFF, 2, std::string("m\0", 2),
       "\033[4;14H\033[0Km"},
      {"the first byte has no effect", 0, 0, 0xFF, 1, 1, std::string("i\0", 2),
       "\033[1;1H\033[0Ki"},
      {"empty text still positions and erases", 0, 0, 0, 2, 3, std::string("\0", 1),
       "\033[3;2H\033[0K"},
      {"79 characters and the 0 byte", 0, 0, 0, 1, 1, t79 + std::string("\0", 1),
       "\033[1;1H\033[0K" + t79},
      {"80 characters without a 0 byte", 0, 0, 0, 1, 1, t80, "\033[1;1H\033[0K" + t80},
      {"Shift-JIS and escapes pass unchanged", 0, 0, 0, 1, 1,
       std::string("\x93\xfa\x96\x7b\033[7m\0", 9), "\033[1;1H\033[0K\x93\xfa\x96\x7b\033[7m"},
      {"no clamping: column 255 - 1 plus origin", 20, 0, 0, 0xFE, 30, std::string("\0", 1),
       "\033[30;274H\033[0K"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    dyrtest::pb().placement.origin_x_bytes = c.origin_x;
    dyrtest::pb().placement.origin_y = c.origin_y;
    dyrtest::pb().message.text_column = 14;
    dyrtest::pb().message.text_row = 13;
    std::vector<uint8_t> stream = {c.ignored, c.column, c.row};
    for (char ch : c.text) stream.push_back(static_cast<uint8_t>(ch));
    stream.push_back(SENTINEL);
    dyrtest::feed_stream(stream);
    dyrtest::ConsoleCapture capture;
    dyr::show_text_record(dyrtest::pb());
    EXPECT_EQ(capture.take(), c.expected);
    EXPECT_EQ(dyr::read_byte(dyrtest::pb()), SENTINEL);
  }
}

// A text cut by the end of the stream shows nothing.
TEST_F(DecodeTest, TextRecordCutShortShowsNothing) {
  for (const std::vector<uint8_t>& stream :
       {std::vector<uint8_t>{0, 1}, std::vector<uint8_t>{0, 1, 1, 'a', 'b'}}) {
    dyrtest::feed_stream(stream);
    dyrtest::ConsoleCapture capture;
    dyr::show_text_record(dyrtest::pb());
    EXPECT_EQ(capture.take(), "");
    EXPECT_TRUE(dyr::end_of_stream(dyrtest::pb()));
  }
}

// Any key but q, Q and ESC removes the prompt and goes on; the key is taken.
TEST_F(DecodeTest, PauseGoesOnAfterOtherKeys) {
  for (const uint8_t key : {uint8_t{'x'}, uint8_t{' '}, uint8_t{'\r'}, uint8_t{'1'}}) {
    SCOPED_TRACE(key);
    dyrtest::pb().machine.keyboard().push(key);
    dyrtest::ConsoleCapture capture;
    EXPECT_EQ(dyr::pause_record(dyrtest::pb()), dyr::RecordOutcome::go_on);
    EXPECT_EQ(capture.take(), "\x81\xA4\033[2D\033[0K");
    EXPECT_FALSE(dyrtest::pb().machine.keyboard().key_waiting());
  }
}

// q, Q and ESC are reported to the caller, which ends playback (the driver's
// tests cover that end); the prompt stays, the key is taken, and the pause
// itself neither ends the process nor touches the planes.
TEST_F(DecodeTest, PauseQuitKeys) {
  for (const uint8_t key : {uint8_t{'q'}, uint8_t{'Q'}, uint8_t{0x1B}}) {
    SCOPED_TRACE(int{key});
    dyrtest::install_recording_backend();
    dyrtest::pb().machine.keyboard().push(key);
    dyrtest::ConsoleCapture capture;
    EXPECT_EQ(dyr::pause_record(dyrtest::pb()), dyr::RecordOutcome::quit_key);
    EXPECT_EQ(capture.take(), "\x81\xA4");
    EXPECT_FALSE(dyrtest::pb().machine.keyboard().key_waiting());
    EXPECT_TRUE(dyrtest::recording().calls.empty());
  }
}
