// dyrtool info on clean and damaged files: each problem is named, notes do
// not count as problems, and the exit status says which case it was.
#include <gtest/gtest.h>

#include "dyrtool/info.h"
#include "dyrtool_fixtures.h"

namespace {

using dyrtooltest::delta_at;
using dyrtooltest::small_file;

// One file and the report expected for it. An empty problems list also means exit status 0, even
// where notes holds a phrase.
struct Damaged {
  const char* name;
  dyrfile::Writer file;
  std::vector<std::string> problems;  // a phrase each problem line must hold, in order
  std::vector<std::string> notes;
};

// Nothing in the record marks it as the loop-back; it is one because the header's record count is
// already used up. The writer is taken by value, so the caller's own is not extended.
dyrfile::Writer with_loop_back(dyrfile::Writer w) {
  delta_at(w, 10, 1, 0x01);
  return w;
}

std::vector<Damaged> damaged_files() {
  std::vector<Damaged> cases;
  {
    // The count given to small_file leaves out the loop-back record. Here it is 2: the picture
    // small_file writes and this delta, so the record added next is the loop-back.
    dyrfile::Writer w = small_file(2);
    delta_at(w, 10, 1, 0x01);
    cases.push_back({"clean", with_loop_back(w), {}, {}});
  }
  {
    dyrfile::Writer w = small_file(2);
    delta_at(w, 10, 1, 0x01);
    cases.push_back({"no_loop_back", w, {}, {"no loop-back record"}});
  }
  {
    dyrfile::Writer w = small_file(3);
    delta_at(w, 10, 1, 0x01);
    w.record(10, 0).byte(0x1F).byte(1);  // a run that promises four data bytes
    cases.push_back({"cut_delta", w, {"record 3 (at offset"}, {}});
  }
  {
    // The count says 4, but only the picture and one delta follow.
    dyrfile::Writer w = small_file(4);
    delta_at(w, 10, 1, 0x01);
    cases.push_back({"ends_early", w, {"the stream ends after 2 of 4 records"}, {}});
  }
  {
    // The loop-back record must be added first, or these bytes would be read as part of it.
    dyrfile::Writer w = with_loop_back(small_file(1));
    w.byte(1).byte(2).byte(3);
    cases.push_back({"bytes_after_loop_back", w, {"3 bytes after the loop-back record"}, {}});
  }
  {
    // A header of 648 x 16; the picture itself is small.
    dyrfile::Writer w = small_file(1);
    // The width is two bytes, low byte first: 648 is 0x88, then 0x02. Both lie in the header, as
    // the first record starts at offset 102.
    w.bytes[97] = 648 & 0xFF;
    w.bytes[98] = 648 >> 8;
    cases.push_back({"too_wide", with_loop_back(w), {"larger than the 640x400 screen"}, {}});
  }
  {
    dyrfile::Writer w;
    // The header is written directly because small_file would already add a first picture that
    // fits.
    w.header(32, 16, 1);
    std::array<std::vector<uint8_t>, 4> planes;
    // The corners are inclusive: 0 to 63 across and 8 to 15 + 8 down, 64x16 pixels, past both the
    // right and bottom edges of a 32x16 picture.
    w.record(10, 0).full_picture(0, 8, 63, 15, planes, dyrtooltest::test_palette());
    cases.push_back({"rectangle_outside",
                     with_loop_back(w),
                     {"record 1: the picture rectangle (64x16 at 0,8)"},
                     {}});
  }
  {
    dyrfile::Writer w = small_file(2);
    // A line takes 80 offsets whatever the picture's width, so 1281 is 16 * 80 + 1, one line below
    // the last, 15.
    delta_at(w, 10, 80 * 16 + 1, 0x01);  // line 16 of a 16-line picture
    cases.push_back({"delta_outside",
                     with_loop_back(w),
                     {"record 2: a delta position (offset 1281: line 16, byte column 1)"},
                     {}});
  }
  {
    dyrfile::Writer w = small_file(2);
    // 32 pixels are 4 bytes, columns 0 to 3. A position outside does not end the reading, so the
    // cut record after it is reported too.
    delta_at(w, 10, 5, 0x01);    // byte column 5 of a 4-byte-wide picture
    w.record(10, 0).byte(0x1F);  // cut loop-back record
    cases.push_back({"delta_right_of_picture_and_cut_loop_back",
                     w,
                     {"record 2: a delta position (offset 5", "the loop-back record (at offset"},
                     {}});
  }
  return cases;
}

TEST(Info, EachDamageIsNamed) {
  for (const Damaged& c : damaged_files()) {
    SCOPED_TRACE(c.name);
    const std::string path = dyrtooltest::save(c.file, std::string(c.name) + ".DYR");
    dyrtool::InfoReport report;
    std::string error;
    ASSERT_TRUE(dyrtool::build_info(path, report, error)) << error;
    // The sizes must match before the loops index both lists, and an extra problem fails the case
    // as well.
    ASSERT_EQ(report.problems.size(), c.problems.size()) << dyrtool::info_text(report);
    for (size_t i = 0; i < c.problems.size(); ++i)
      EXPECT_NE(report.problems[i].message.find(c.problems[i]), std::string::npos)
          << report.problems[i].message;
    ASSERT_EQ(report.notes.size(), c.notes.size()) << dyrtool::info_text(report);
    for (size_t i = 0; i < c.notes.size(); ++i)
      EXPECT_NE(report.notes[i].find(c.notes[i]), std::string::npos) << report.notes[i];
    dyrtest::ConsoleCapture out;  // the JSON itself is not looked at here
    EXPECT_EQ(dyrtool::run_info(path, true), c.problems.empty() ? 0 : 1);
    out.take();
  }
}

TEST(Info, UnreadableFilesExitWithTwo) {
  // Status 2 is for files with no report to give: a signature in the wrong case, a header cut at
  // 60 of its 102 bytes, and a missing file.
  dyrfile::Writer lower;
  lower.header(32, 16, 1, false, "dyr06");
  dyrfile::Writer short_header;
  short_header.header(32, 16, 1);
  short_header.bytes.resize(60);
  EXPECT_EQ(dyrtool::run_info(dyrtooltest::save(lower, "lower.DYR"), false), 2);
  EXPECT_EQ(dyrtool::run_info(dyrtooltest::save(short_header, "short.DYR"), false), 2);
  EXPECT_EQ(dyrtool::run_info(dyrtest::fixture_path("no_such_file.DYR"), false), 2);
}

TEST(Info, RecordsSizesTimingAndText) {
  dyrfile::Writer w = small_file(4, 30);
  dyrfile::DeltaBuilder d;
  // The mask picks which of the four values are stored: 15 stores all four, 8 just the first. That
  // makes the 5 data bytes described below, and with one leading byte for each run, the 7 bytes of
  // runs.
  d.run(1, 15, {1, 2, 3, 4}).run(2, 8, {5, 0, 0, 0});
  dyrfile::Palette palette = dyrtooltest::test_palette();
  w.record(20, 0).raw(d.finish(&palette));
  // Shift-JIS "日本" between an escape sequence and a bell: only the
  // characters may reach the terminal.
  w.record(5, 3).text(0xFF, 0xFF, "\x1b[2J\x93\xfa\x96\x7b\x07");
  w.record(0, 4);
  delta_at(w, 10, 1, 0x01);  // loop-back
  dyrtool::InfoReport r;
  std::string error;
  ASSERT_TRUE(dyrtool::build_info(dyrtooltest::save(w, "described.DYR"), r, error)) << error;
  // The four counted records and the loop-back.
  ASSERT_EQ(r.records.size(), 5u);
  EXPECT_EQ(r.records[0].offset, 102u);
  EXPECT_EQ(r.records[0].payload_bytes, 58u + 4 * 16 * 4);
  EXPECT_EQ(r.records[1].description, "delta: 5 bytes in 4 planes, palette");
  EXPECT_EQ(r.records[1].payload_bytes, 7u + 2 + 48);  // runs, end, flag, palette
  EXPECT_EQ(r.records[2].text_utf8, "[2J日本");
  EXPECT_EQ(r.records[2].description, "text at the message position: [2J日本");
  EXPECT_EQ(r.records[3].kind, dyr::RecordKind::pause);
  EXPECT_TRUE(r.has_loop_back);
  // The first pass is 30 + 20 + 5 + 0 = 55 ticks of a hundredth of a second. In a repeat the
  // loop-back's 10 ticks replace the first picture's 30, giving 35.
  EXPECT_NEAR(r.pass_seconds, 0.55, 1e-9);
  EXPECT_NEAR(r.repeat_pass_seconds, 0.35, 1e-9);
  const std::string json = dyrtool::info_json(r);
  EXPECT_EQ(json.find('\x1b'), std::string::npos);
  EXPECT_EQ(json.find('\x07'), std::string::npos);
  EXPECT_NE(json.find("\"loop_back\":true"), std::string::npos);
}

}  // namespace
