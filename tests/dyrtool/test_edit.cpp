// dyrtool edit and join, judged by the player: the frames (state dumps after
// each frame count) and the timer counts (from the trace) of the result are
// what the edit says, frame for frame against the original.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "dyrtool/edit.h"
#include "dyrtool/join.h"
#include "dyrtool_fixtures.h"
#include "lib/file_records.h"
#include "player_frames.h"

namespace {

using dyrtooltest::dump_after;
using dyrtooltest::file_bytes;
using dyrtooltest::six_records;
using dyrtooltest::timer_counts;

// The edit written to a fresh file and read back.
std::vector<uint8_t> edited(dyrtool::EditCommand c, const std::string& name, int status = 0) {
  c.output = dyrtest::fixture_path(name);
  std::filesystem::remove(c.output);
  EXPECT_EQ(dyrtool::run_edit(c), status);
  return status == 0 ? file_bytes(c.output) : std::vector<uint8_t>{};
}

std::vector<uint16_t> played_counts(const std::string& path) {
  const e2e::Result r = e2e::run_dyrload({}, path, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return timer_counts(r.trace);
}

// --cut=A..B: the picture at A becomes the first picture and the text screen
// is put back as it stands there (the demo's two captions before record 30,
// the last of them taking record A's delay), so that the result shows frame
// A for its first three records and then frames A + 1 to B, and the timer
// counts are those of records A to B.
TEST(Edit, CutShowsTheOriginalFramesFromAToB) {
  const std::vector<uint8_t> demo = file_bytes(dyrtooltest::demo_path());
  dyrtool::EditCommand c;
  c.input = dyrtooltest::demo_path();
  c.cut = {{30, 50}};
  const std::vector<uint8_t> cut = edited(c, "cut.DYR");
  ASSERT_EQ(cut[dyr::FRAME_COUNT_OFFSET], 2 + 21);
  for (uint32_t n = 1; n <= 23; ++n)
    ASSERT_EQ(dump_after(cut, n), dump_after(demo, n <= 3 ? 30 : 30 + n - 3)) << n;

  dyrtool::FileRecords original;
  std::string error;
  ASSERT_TRUE(dyrtool::read_file_records(c.input, false, original, error));
  std::vector<uint16_t> expected;
  for (uint32_t n = 30; n <= 50; ++n)
    if (original.records[n - 1].info.delay) expected.push_back(original.records[n - 1].info.delay);
  const std::string out = dyrtest::fixture_path("cut.DYR");
  EXPECT_EQ(played_counts(out), expected);
  // The caption that record 2 showed is on the console again.
  const e2e::Result r = e2e::run_dyrload({}, out, {});
  EXPECT_NE(r.out.find("Over the hills"), std::string::npos);
}

// --delay, --delays and --speed change only the timer counts.
TEST(Edit, DelaysChangeTheTimerCountsAndNothingElse) {
  const std::string in = dyrtooltest::save(six_records(), "timed.DYR");
  const std::vector<uint8_t> original = file_bytes(in);
  struct Case {
    const char* name;
    std::optional<uint32_t> delay;
    std::vector<std::pair<uint32_t, uint32_t>> delays;
    std::optional<double> speed;
    std::vector<uint16_t> counts;  // records 1..6 are 30, 5, 0, 7, 9, 4
  };
  const Case cases[] = {
      {"every", 12, {}, {}, {12, 12, 12, 12, 12, 12}},
      {"some", {}, {{2, 17}, {3, 2}, {6, 0}}, {}, {30, 17, 2, 7, 9}},
      {"faster", {}, {}, 2.0, {15, 3, 4, 5, 2}},
      {"slower", {}, {}, 0.5, {60, 10, 14, 18, 8}},
      {"at_least_one", {}, {}, 20.0, {2, 1, 1, 1, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    dyrtool::EditCommand c;
    c.input = in;
    c.delay = k.delay;
    c.delays = k.delays;
    c.speed = k.speed;
    const std::vector<uint8_t> out = edited(c, std::string(k.name) + ".DYR");
    EXPECT_EQ(played_counts(dyrtest::fixture_path(std::string(k.name) + ".DYR")), k.counts);
    EXPECT_EQ(dump_after(out, 6), dump_after(original, 6));
  }
}

// --text adds a record in CP932 after the record named; the limits are the
// record's own: 80 bytes, and only characters CP932 has.
TEST(Edit, TextIsAddedInShiftJisWithinTheRecordsLimits) {
  const std::string in = dyrtooltest::save(six_records(), "plain.DYR");
  dyrtool::EditCommand c;
  c.input = in;
  c.texts = {{4, "夕焼け ok"}};
  const std::vector<uint8_t> out = edited(c, "said.DYR");
  ASSERT_EQ(out[dyr::FRAME_COUNT_OFFSET], 7);
  const e2e::Result r = e2e::run_dyrload({}, dyrtest::fixture_path("said.DYR"), {});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\033[0K\x97\x5B\x8F\xC4\x82\xAF ok"), std::string::npos);
  // The frames are the original's, the text record one more frame after record 4.
  const std::vector<uint8_t> original = six_records().bytes;
  EXPECT_EQ(dump_after(out, 5), dump_after(original, 4));
  EXPECT_EQ(dump_after(out, 7), dump_after(original, 6));

  struct Refusal {
    std::string text;
    const char* why;
  };
  for (const Refusal& k :
       {Refusal{"3:emoji 😀", "cannot show"}, Refusal{"3:" + std::string(81, 'a'), "at most 80"},
        Refusal{"3:" + std::string(41, 'x') + std::string(20, '\xE3'), "not UTF-8"},
        Refusal{"9:late", "not in the file"}}) {
    dyrtool::TextInsert t;
    std::string error;
    ASSERT_TRUE(dyrtool::parse_text_insert(k.text, t, error));
    dyrtool::FileRecords f;
    ASSERT_TRUE(dyrtool::read_file_records(in, false, f, error));
    dyrtool::EditCommand e;
    e.texts = {t};
    std::vector<uint8_t> bytes;
    std::vector<std::string> lines;
    EXPECT_FALSE(dyrtool::edit_file(f, e, bytes, lines, error));
    EXPECT_NE(error.find(k.why), std::string::npos) << error;
  }
  // Exactly 80 bytes fit (without the 0 byte).
  c.texts = {{2, std::string(40, 'a') + std::string("あいうえおかきくけこさしすせそたちつてと")}};
  EXPECT_EQ(edited(c, "full.DYR")[dyr::FRAME_COUNT_OFFSET], 7);
}

// --palette sets the first picture's palette, from a list or another file;
// --drop-text takes the text records out and keeps the time; --mark.
TEST(Edit, PaletteDropTextAndMark) {
  const std::string in = dyrtooltest::save(six_records(), "colours.DYR");
  const std::string list = dyrtest::fixture_path("grey.txt");
  std::string text = "# grey levels\n";
  for (int i = 0; i < 16; ++i)
    text += std::to_string(i) + " " + std::to_string(i) + "," + std::to_string(i) + "\n";
  dyrtest::write_file(list, {text.begin(), text.end()});
  dyrtool::EditCommand c;
  c.input = in;
  c.palette_file = list;
  const std::vector<uint8_t> grey = edited(c, "grey.DYR");
  const std::vector<uint8_t> first = dump_after(grey, 1);
  for (int i = 0; i < 16; ++i)
    for (int g = 0; g < 3; ++g) EXPECT_EQ(first[4 * 32000 + i * 3 + g], i);
  const std::vector<uint8_t> original = dump_after(six_records().bytes, 1);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 4 * 32000, original.begin()));
  // The palette of another DYR file: the grey one just made.
  c.palette_file = dyrtest::fixture_path("grey.DYR");
  EXPECT_EQ(dump_after(edited(c, "grey2.DYR"), 1), first);
  // A file that loops comes back to the new colours, cut or not.
  for (const bool cut : {false, true}) {
    dyrtool::EditCommand demo;
    demo.input = dyrtooltest::demo_path();
    demo.palette_file = list;
    if (cut) demo.cut = {{20, 40}};
    edited(demo, "grey_demo.DYR");
    dyrtool::FileRecords f;
    std::string error;
    ASSERT_TRUE(dyrtool::read_file_records(dyrtest::fixture_path("grey_demo.DYR"), true, f, error));
    ASSERT_EQ(f.records.size(), f.pass() + 1u);
    EXPECT_TRUE(f.records.back().screen == f.records.front().screen) << cut;
  }
  for (const std::string bad : {"1 2 3\n", "1 2 16\n", "a b c\n"}) {
    dyrtest::write_file(list, {bad.begin(), bad.end()});
    dyrfile::Palette p;
    std::string error;
    EXPECT_FALSE(dyrtool::read_palette(list, p, error)) << bad;
  }

  dyrtool::EditCommand d;
  d.input = in;
  d.drop_text = true;
  d.mark = true;
  const std::vector<uint8_t> dropped = edited(d, "dropped.DYR");
  EXPECT_EQ(dropped[dyr::FRAME_COUNT_OFFSET], 5);
  EXPECT_TRUE(std::equal(dyr::FIXED_TIMING_MARK.begin(), dyr::FIXED_TIMING_MARK.end(),
                         dropped.begin() + dyr::MARK_OFFSET));
  EXPECT_EQ(played_counts(dyrtest::fixture_path("dropped.DYR")),
            (std::vector<uint16_t>{30, 5, 7, 9, 4}));
  EXPECT_EQ(dump_after(dropped, 5), dump_after(six_records().bytes, 6));
}

// join: A's frames, then B's, B's first picture a delta from A's last with
// B's palette; the timer counts are A's then B's.
TEST(Join, PlaysTheFirstFileThenTheSecond) {
  const std::string a = dyrtooltest::save(six_records(), "a.DYR");
  dyrfile::Writer wb;
  wb.header(48, 24, 3);
  std::array<std::vector<uint8_t>, 4> planes;
  planes[2].assign(6 * 24, 0x5A);
  dyrfile::Palette other;
  for (int i = 0; i < 16; ++i)
    other[i] = {static_cast<uint8_t>(15 - i), 3, static_cast<uint8_t>(i)};
  wb.record(11, 0).full_picture(0, 0, 47, 23, planes, other);
  dyrtooltest::delta_at(wb, 13, 100, 0x81);
  dyrtooltest::delta_at(wb, 0, 7, 0x18);
  const std::string b = dyrtooltest::save(wb, "b.DYR");
  dyrtool::JoinCommand c{a, b, dyrtest::fixture_path("ab.DYR")};
  ASSERT_EQ(dyrtool::run_join(c), 0);
  const std::vector<uint8_t> joined = file_bytes(c.output);
  ASSERT_EQ(joined[dyr::FRAME_COUNT_OFFSET], 9);
  EXPECT_EQ(joined[dyr::WIDTH_OFFSET], 48);
  for (uint32_t n = 1; n <= 6; ++n)
    EXPECT_EQ(dump_after(joined, n), dump_after(file_bytes(a), n)) << n;
  for (uint32_t n = 1; n <= 3; ++n)
    EXPECT_EQ(dump_after(joined, 6 + n), dump_after(wb.bytes, n)) << n;
  EXPECT_EQ(played_counts(c.output), (std::vector<uint16_t>{30, 5, 7, 9, 4, 11, 13}));
  // The output may not be an input, nor a pass beyond 255 records.
  EXPECT_EQ(dyrtool::run_join({a, b, a}), 2);
}

}  // namespace
