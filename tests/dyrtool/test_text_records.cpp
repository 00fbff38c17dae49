// The --text format: records in order with their places and Shift-JIS text,
// and every malformed line refused with its number.
#include <gtest/gtest.h>

#include "dyrtool/encode.h"
#include "dyrtool/info.h"
#include "dyrtool/text_records.h"
#include "dyrtool_fixtures.h"

namespace {

using dyrtool::TextEvent;

// Events keep the order of the lines, not of the frames, so the line for frame 2 is events[0]. The
// comment and the empty line give no event, and the \r is dropped. One space ends the row field,
// so the second space after the 1 belongs to the text.
TEST(TextRecords, ParsesTextAndPause) {
  std::vector<TextEvent> events;
  std::string error;
  ASSERT_TRUE(dyrtool::parse_text_records(
      "# comment\n\n2 50 text 3 1  two spaces\r\n1 0 text * * 日本\n2 7 pause\n", events, error))
      << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].after_frame, 2u);
  EXPECT_EQ(events[0].delay_ticks, 50);
  EXPECT_EQ(events[0].column, 3);
  EXPECT_EQ(events[0].row, 1);
  EXPECT_EQ(std::string(events[0].sjis.begin(), events[0].sjis.end()), " two spaces");
  // Asterisks for column and row give the message position, and the text comes back as Shift-JIS,
  // two bytes for each of its characters.
  EXPECT_EQ(events[1].column, dyrtool::MESSAGE_POSITION);
  EXPECT_EQ(events[1].sjis, (std::vector<uint8_t>{0x93, 0xFA, 0x96, 0x7B}));
  EXPECT_EQ(events[2].kind, TextEvent::Kind::pause);
}

// The comment in front makes each bad line the second, so skipped lines must count too; rfind from
// 0 accepts the number only at the start of the message. The last two cases hold a control
// character and one that Shift-JIS lacks.
TEST(TextRecords, MalformedLinesNameTheirNumber) {
  const std::string eighty(80, 'x');
  const char* cases[] = {
      "0 10 text 1 1 frame 0", "1 70000 text 1 1 delay",
      "1 10 show 1 1 what",    "1 10 text 0 1 column 0",
      "1 10 text 1 x row",     "1 10 pause now",
      "1 10 text 1 1 \x1b[m",  "1 10 text 1 1 \xF0\x9F\x98\x80",
  };
  for (const char* line : cases) {
    std::vector<TextEvent> events;
    std::string error;
    EXPECT_FALSE(dyrtool::parse_text_records(std::string("# ok\n") + line + "\n", events, error))
        << line;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
  // 80 characters are one more than the limit that the message gives.
  std::vector<TextEvent> events;
  std::string error;
  EXPECT_FALSE(dyrtool::parse_text_records("1 0 text 1 1 " + eighty, events, error));
  EXPECT_NE(error.find("at most 79"), std::string::npos) << error;
}

// The records land after their frame, and a frame equal to the one before
// stays a record of its own when a text follows its predecessor.
TEST(TextRecords, EncodedAfterTheirFrame) {
  std::vector<dyrtool::InputFrame> frames(3);
  for (auto& f : frames) {
    f.image = dyrtooltest::level_image(16, 16, {});
    f.delay_ticks = 10;
  }
  frames[2].image.rgb[0] = 255;
  dyrtool::EncodeOptions options;
  std::string error;
  ASSERT_TRUE(
      dyrtool::parse_text_records("1 20 text 1 2 Hello\n2 0 pause\n", options.texts, error));
  std::vector<uint8_t> bytes;
  dyrtool::EncodeReport report;
  ASSERT_TRUE(dyrtool::encode_frames(frames, options, bytes, report, error)) << error;
  dyrfile::Writer w;
  w.bytes = bytes;
  dyrtool::InfoReport r;
  ASSERT_TRUE(dyrtool::build_info(dyrtooltest::save(w, "texts.DYR"), r, error)) << error;
  std::vector<std::string> kinds;
  for (const auto& e : r.records) kinds.push_back(dyr::kind_name(e.kind));
  // The second frame equals the first but is still a delta: its 10 ticks added to the first record
  // would run before the text instead of after it.
  EXPECT_EQ(kinds, (std::vector<std::string>{"full_picture", "text", "delta", "pause", "delta"}));
  EXPECT_EQ(r.records[1].description, "text at 1,2: Hello");
  EXPECT_TRUE(r.problems.empty()) << dyrtool::info_text(r);
}

}  // namespace
