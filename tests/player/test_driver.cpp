// The playback driver in this process, on the simulated machine with its
// virtual clock: start-up order, placement, the first frame, key points,
// frame stepping, repeat play and the ends of playback.
#include <gtest/gtest.h>

#include <algorithm>

#include "anim/header.h"
#include "fixtures.h"
#include "player/driver.h"
#include "player_fixture.h"
#include "state/records.h"
#include "support/playback.h"

using fixtures::animation;
using fixtures::area_clear;
using fixtures::play;
using fixtures::Played;
using fixtures::three_frames;
using fixtures::xor_byte_at;

namespace {

constexpr size_t PLANE = 32000;

// Whether the state dump shows byte offset of plane 0 at the picture origin 0,0.
uint8_t plane0(const Played& r, size_t offset) {
  return r.dump.at(offset);
}

}  // namespace

// Placement and the message position, with the cursor sequence at start-up.
TEST_F(PlayerTest, PlacementAndMessagePosition) {
  struct Case {
    const char* name;
    int16_t width;
    uint16_t height;
    std::vector<std::string> options;
    uint16_t origin_x, origin_y, text_column, text_row;
  };
  const std::vector<Case> cases = {
      {"80 bytes wide is always at column 0", 640, 16, {"/X100"}, 0, 0, 1, 3},
      {"/X100 gives byte column 12", 320, 16, {"/X100"}, 12, 0, 13, 3},
      {"pulled back to the right edge", 320, 16, {"/X400"}, 40, 0, 41, 3},
      {"ends exactly on the edge and stays", 320, 16, {"/X320"}, 40, 0, 41, 3},
      {"400 lines high: line 0, row limited to 24", 64, 400, {"/Y30"}, 0, 0, 1, 24},
      {"200 high at line 0", 64, 200, {}, 0, 0, 1, 14},
      {"100 high at line 50", 64, 100, {"/Y50"}, 0, 50, 1, 11},
      {"/Y-10 is a large position: pulled back to 300", 64, 100, {"/Y-10"}, 0, 300, 1, 24},
      {"/X-8 is a large position", 320, 16, {"/X-8"}, 40, 0, 41, 3},
      {"wider than the screen starts at 0", 1000, 16, {"/X80"}, 0, 0, 1, 3},
      {"taller than the screen starts at 0", 64, 500, {"/Y10"}, 0, 0, 1, 24},
      {"a negative width counts as 0", -16, 16, {"/X800"}, 80, 0, 81, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Played r = play(animation(c.width, c.height, 1).bytes, c.options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dyrtest::pb().placement.origin_x_bytes, c.origin_x);
    EXPECT_EQ(dyrtest::pb().placement.origin_y, c.origin_y);
    EXPECT_EQ(dyrtest::pb().message.text_column, c.text_column);
    EXPECT_EQ(dyrtest::pb().message.text_row, c.text_row);
    const std::string expected = "\033[>5h\033[" + std::to_string(c.text_row) + ";" +
                                 std::to_string(c.text_column) + "H\033[0K\033[>5l";
    EXPECT_EQ(r.console, expected);
  }
}

// The first record is a full picture whatever its type byte says; the
// picture lands at the placed origin.
TEST_F(PlayerTest, FirstRecordTypeByteIsIgnored) {
  const Played reference = play(animation(64, 8, 1, 1, 0).bytes, {"/X16", "/Y2"});
  ASSERT_EQ(reference.status, 0);
  EXPECT_EQ(reference.dump.at(2 * 80 + 2), 1);  // line 0, column 0 of plane 0
  for (const uint8_t type : {3, 4, 1, 2, 5, 255}) {
    SCOPED_TRACE(int{type});
    const Played r = play(animation(64, 8, 1, 1, type).bytes, {"/X16", "/Y2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.dump, reference.dump);
    EXPECT_EQ(r.console.find("\x81\xA4"), std::string::npos);  // no pause prompt
  }
}

// The normal end: the end sequence, the file closed, status 0; with /C the
// picture area is cleared after it, and the palette stays.
TEST_F(PlayerTest, NormalEnd) {
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    const Played r =
        play(three_frames(), clear ? std::vector<std::string>{"/C"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dos::streams_open(dyrtest::pb().dos), 0);
    EXPECT_EQ(r.console.substr(r.console.size() - 5), "\033[>5l");
    EXPECT_EQ(area_clear(r.dump, 8, 17), clear);
    EXPECT_EQ(r.dump.at(4 * PLANE + 3), 1);  // palette entry 1, red level 1
    if (!clear) {
      EXPECT_EQ(plane0(r, 5), (1 + 15) ^ 0x80);
      EXPECT_EQ(plane0(r, 6), (1 + 18) ^ 0x40);
    }
  }
}

// Records of types without a payload take their three bytes, change
// nothing and still wait for their delay.
TEST_F(PlayerTest, RecordsWithoutPayloadOnlyPace) {
  dyrfile::Writer w = animation(64, 8, 4, 1);
  w.record(7, 1).record(8, 2).record(9, 200);
  const Played with = play(w.bytes, {});
  const Played without = play(animation(64, 8, 1, 1).bytes, {});
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.dump, without.dump);
  EXPECT_EQ(fixtures::timer_counts(with.trace), (std::vector<int>{1, 7, 8, 9}));
  EXPECT_TRUE(with.warnings.empty());
}

// Slow play triples the delays; the fixed-timing mark cancels /S, /F<n> and
// /P (no key is waited for), but not /C.
TEST_F(PlayerTest, SlowPlayAndTheFixedTimingMark) {
  for (const bool mark : {false, true}) {
    SCOPED_TRACE(mark);
    dyrfile::Writer w = animation(64, 8, 3, 10, 0, mark);
    w.record(20, 1).record(30, 1);
    const Played r = play(w.bytes, {"/S", "/F2", "/P", "/C"});
    if (mark) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(fixtures::timer_counts(r.trace), (std::vector<int>{10, 20, 30}));
    } else {
      // /P with no key to come: the key read answers ESC, a quit key.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(fixtures::timer_counts(r.trace), (std::vector<int>{15}));
    }
    EXPECT_TRUE(area_clear(r.dump, 8, 9));
  }
}

// A header that read_header refuses ends playback with status 1 after its
// message, before anything is drawn or any storage is chosen.
TEST_F(PlayerTest, RefusedHeaderEndsWithStatusOne) {
  const std::vector<uint8_t> file = three_frames();
  std::vector<uint8_t> wrong_magic = file;
  wrong_magic[4] = '7';
  const std::vector<uint8_t> cut(file.begin(), file.begin() + 40);
  struct Case {
    const std::vector<uint8_t>& file;
    const char* message;
  };
  for (const Case& c : {Case{wrong_magic, " [DYR07]\n"}, Case{cut, "(40 of 102 bytes).\n"}}) {
    SCOPED_TRACE(c.message);
    const Played r = play(c.file, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
    EXPECT_EQ(dyrtest::pb().playback_phase.load(), dyr::PHASE_STARTUP);
    EXPECT_TRUE(area_clear(r.dump, 80, 400));
  }
}

// A pause record waits for a key; q quits from there, x goes on.
TEST_F(PlayerTest, PauseRecordInPlayback) {
  dyrfile::Writer w = animation(64, 8, 3, 1);
  w.record(5, 4);
  w.record(5, 0).raw(xor_byte_at(1, 0xFF));
  fixtures::RunSettings keys;
  keys.keys_pushed = {'x'};  // taken by the key point at the start of the pass
  keys.script = {{100, 'x'}};
  Played r = play(w.bytes, {}, keys);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("\x81\xA4\033[2D\033[0K"), std::string::npos);
  EXPECT_EQ(plane0(r, 1), 4 ^ 0xFF);

  // q, Q and ESC at the pause end playback with status 1 after the end
  // sequence; the picture area is cleared after it only with /C.
  for (const bool clear : {false, true}) {
    for (const uint8_t key : {uint8_t{'q'}, uint8_t{'Q'}, uint8_t{0x1B}}) {
      SCOPED_TRACE(testing::Message() << "key " << int{key} << " clear " << clear);
      keys.script = {{100, key}};
      r = play(w.bytes, clear ? std::vector<std::string>{"/C"} : std::vector<std::string>{}, keys);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(dos::streams_open(dyrtest::pb().dos), 0);
      EXPECT_EQ(area_clear(r.dump, 8, 9), clear);
      EXPECT_EQ(r.console.substr(r.console.size() - 7), "\x81\xA4\033[>5l");
    }
  }
}

// With frame stepping the first frame needs no key, a key that came before
// the pass is taken at its start, and every later frame waits for one.
TEST_F(PlayerTest, FrameStepping) {
  struct Case {
    std::vector<uint8_t> keys;
    int status;
    bool frame2, frame3;
  };
  for (const Case& c :
       {Case{{}, 1, false, false}, Case{{'a'}, 1, false, false}, Case{{'a', 'b'}, 1, true, false},
        Case{{'a', 'b', ' '}, 0, true, true}, Case{{'a', 'b', 'Q'}, 1, true, false}}) {
    SCOPED_TRACE(c.keys.size());
    fixtures::RunSettings s;
    s.keys_pushed = c.keys;
    const Played r = play(three_frames(), {"/P"}, s);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(plane0(r, 5) != 16, c.frame2);
    EXPECT_EQ(plane0(r, 6) != 19, c.frame3);
    EXPECT_EQ(plane0(r, 0), 1);  // the first frame is always there
  }
}

// Repeat play with frame counts 0, 1 and 2: the loop-back record follows
// every pass; only types 0 and 3 are decoded there, and 4 does not pause.
TEST_F(PlayerTest, RepeatPlayLoopBackRecord) {
  struct Case {
    uint8_t frame_count;
    uint8_t loop_type;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{1, 3}, Case{1, 4}, Case{2, 9}}) {
    SCOPED_TRACE(testing::Message() << int{c.frame_count} << " " << int{c.loop_type});
    dyrfile::Writer w = animation(64, 8, c.frame_count, 1);
    if (c.frame_count == 2) w.record(1, 1);
    w.record(2, c.loop_type);
    if (c.loop_type == 0) w.raw(xor_byte_at(3, 0xF0));
    if (c.loop_type == 3) w.text(1, 1, "loop", true);
    // The first frame takes 10 ms, a pass 20 ms (30 with record 2). The quit
    // key comes during the third loop-back record and is seen at the start
    // of the fourth pass; a pause there would show its prompt.
    const int pass_ms = c.frame_count == 2 ? 30 : 20;
    fixtures::RunSettings s;
    s.script = {{static_cast<uint64_t>(10 + 3 * pass_ms - 5), 'q'}};
    const Played r = play(w.bytes, {"/R"}, s);
    EXPECT_EQ(r.status, 1);
    const std::vector<int> expected =
        c.frame_count == 2 ? std::vector<int>{1, 1, 2, 1, 2, 1, 2} : std::vector<int>{1, 2, 2, 2};
    EXPECT_EQ(fixtures::timer_counts(r.trace), expected);
    EXPECT_EQ(r.console.find("\x81\xA4"), std::string::npos);
    if (c.loop_type == 0) {
      EXPECT_EQ(plane0(r, 3), 10 ^ 0xF0);  // three XORs
    }
    if (c.loop_type == 3) {
      size_t shown = 0;
      const std::string text = "\033[1;1H\033[0Kloop";
      for (size_t at = r.console.find(text); at != std::string::npos;
           at = r.console.find(text, at + 1))
        ++shown;
      EXPECT_EQ(shown, 3u);
    }
  }
}

// With 255 frames a pass shows the 254 records after the first, then the
// loop-back record; the next pass starts again at record 2.
TEST_F(PlayerTest, RepeatPlayWith255Frames) {
  dyrfile::Writer w = animation(64, 8, 255, 1);
  for (int k = 2; k <= 255; ++k) w.record(static_cast<uint16_t>(k), 1);
  w.record(300, 1);  // the loop-back record
  // The first pass ends at 1 + (2 + ... + 255) + 300 = 32940 ticks; the quit
  // key comes during record 2 of the second pass and is seen before record 3.
  fixtures::RunSettings s;
  s.script = {{329400 + 15, 'q'}};
  const Played r = play(w.bytes, {"/R"}, s);
  EXPECT_EQ(r.status, 1);
  const std::vector<int> counts = fixtures::timer_counts(r.trace);
  ASSERT_EQ(counts.size(), 257u);
  for (int k = 2; k <= 255; ++k) ASSERT_EQ(counts[k - 1], k);
  EXPECT_EQ(counts[255], 300);
  EXPECT_EQ(counts[256], 2);
}

// The stream ends early: playback ends through the normal end with one
// warning naming the file and the record, status 0, and no timer armed
// from a delay read past the end.
TEST_F(PlayerTest, StreamEndingEarly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::string> options;
    int record;
    std::vector<int> timers;
  };
  // Records 2 and 3 are 7 bytes each: delay, type, one run of two bytes,
  // the end of the list and the palette flag.
  const std::vector<uint8_t> complete = three_frames();
  const auto cut = [&](size_t length) {
    return std::vector<uint8_t>(complete.begin(), complete.begin() + length);
  };
  const size_t record_2 = complete.size() - 14;
  const std::vector<uint8_t> fewer_records = cut(complete.size() - 7);
  const std::vector<uint8_t> inside_delta = cut(record_2 + 4);
  const std::vector<uint8_t> half_delay = cut(record_2 + 1);
  const std::vector<uint8_t> in_picture = cut(102 + 3 + 40);
  const std::vector<Case> cases = {
      {"fewer records than the frame count", fewer_records, {}, 3, {10, 10}},
      {"inside a delta record", inside_delta, {}, 2, {10, 10}},
      {"inside a delay word", half_delay, {}, 2, {10}},
      {"inside the first picture", in_picture, {"/C"}, 1, {}},
      {"repeat play without a loop-back record", complete, {"/R", "/C"}, 4, {10, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Played r = play(c.file, c.options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.warnings, dyrtest::pb().animation_path + ": the frame stream ends inside record " +
                              std::to_string(c.record) + "; playback stops there.\n");
    EXPECT_EQ(fixtures::timer_counts(r.trace), c.timers);
    EXPECT_EQ(r.console.substr(r.console.size() - 5), "\033[>5l");
    if (!c.options.empty()) {
      EXPECT_TRUE(area_clear(r.dump, 8, 17));
    }
  }
}

// Quit keys between frames, with and without /C; other keys are dropped.
TEST_F(PlayerTest, KeysBetweenFrames) {
  struct Case {
    uint8_t key;
    bool clear;
    int status;
  };
  for (const Case c : {Case{'q', false, 1}, Case{'Q', true, 1}, Case{0x1B, false, 1},
                       Case{'x', false, 0}, Case{' ', true, 0}, Case{'\r', false, 0}}) {
    SCOPED_TRACE(int{c.key});
    fixtures::RunSettings s;
    s.script = {{150, c.key}};  // during frame 2: read before frame 3
    const Played r = play(three_frames(),
                          c.clear ? std::vector<std::string>{"/C"} : std::vector<std::string>{}, s);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(dos::streams_open(dyrtest::pb().dos), 0);
    EXPECT_EQ(r.console.substr(r.console.size() - 5), "\033[>5l");
    if (c.clear) {
      EXPECT_TRUE(area_clear(r.dump, 8, 17));
    } else {
      EXPECT_EQ(plane0(r, 5), 16 ^ 0x80);
      EXPECT_EQ(plane0(r, 6) != 19, c.status == 0);
    }
  }
}
