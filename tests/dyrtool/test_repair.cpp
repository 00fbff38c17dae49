// dyrtool repair: damaged files mended so that the player plays them to their
// end without a warning, showing the original's frames up to the damage, and
// every byte that was not damaged kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "dyrtool/info.h"
#include "dyrtool/repair.h"
#include "dyrtool_fixtures.h"
#include "lib/file_records.h"
#include "player_frames.h"

namespace {

using dyrtooltest::delta_at;
using dyrtooltest::dump_after;
using dyrtooltest::file_bytes;

using dyrtooltest::six_records;

std::vector<uint8_t> header_with(std::vector<uint8_t> bytes, uint8_t frame_count, size_t keep) {
  bytes.resize(keep);
  bytes[dyr::FRAME_COUNT_OFFSET] = frame_count;
  return bytes;
}

struct Damage {
  const char* name;
  uint8_t header_count;  // the damaged file's frame count
  int cut_in;            // the record the stream ends inside, 4 bytes of it kept (0: none)
  int extra_loop_back;   // 1: a loop-back record follows the records
  uint8_t repaired_count;
  const char* change;  // a change the report names
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

class RepairDamage : public ::testing::TestWithParam<Damage> {};

// Each kind of damage gives the records that are whole, the frame count
// that counts them, and otherwise the input's own bytes.
TEST_P(RepairDamage, KeepsTheWholeRecordsAndCountsThem) {
  const Damage& d = GetParam();
  dyrfile::Writer w = six_records(d.header_count);
  if (d.extra_loop_back) {
    // Back to the first picture: undo records 2, 4 and 5 (with the first palette).
    dyrfile::DeltaBuilder back;
    back.run(1, 1, {0, 0, 0, 0x0F}).run(1, 8, {0xAA, 0, 0, 0}).run(79, 1, {0, 0, 0, 0x3C});
    const dyrfile::Palette first = dyrtooltest::test_palette();
    w.record(30, dyr::RECORD_DELTA).raw(back.finish(&first));
  }
  std::vector<uint8_t> bytes = w.bytes;
  if (d.cut_in > 0) {
    dyrtool::FileRecords whole;
    std::string error;
    ASSERT_TRUE(dyrtool::read_file_records(dyrtooltest::save(w, "whole.DYR"), false, whole, error));
    bytes.resize(whole.records[d.cut_in - 1].info.offset + 4);
  }
  const std::string in = dyrtest::fixture_path(std::string(d.name) + ".DYR");
  dyrtest::write_file(in, bytes);

  dyrtool::FileRecords f;
  std::string error;
  ASSERT_TRUE(dyrtool::read_file_records(in, true, f, error)) << error;
  dyr::RepairResult result;
  ASSERT_TRUE(dyrtool::repair_file(f, dyr::RepairOptions{}, result, error)) << error;
  ASSERT_FALSE(result.bytes.empty());
  EXPECT_EQ(result.bytes[dyr::FRAME_COUNT_OFFSET], d.repaired_count);
  bool named = false;
  for (const std::string& c : result.changes)
    named = named || c.find(d.change) != std::string::npos;
  EXPECT_TRUE(named) << d.change << " not in: " << result.changes.front();
  // The bytes up to the last whole record, the frame count apart.
  const size_t whole = d.cut_in > 0 ? f.cut_offset : bytes.size();
  EXPECT_EQ(result.bytes, header_with(bytes, d.repaired_count, whole));
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairDamage,
                         ::testing::Values(
                             // The stream ends inside record 5 (the delta at offset 81).
                             Damage{"cut_delta", 6, 5, 0, 4, "record 5 (at offset"},
                             // Inside the text record's text.
                             Damage{"cut_text", 6, 3, 0, 2, "is cut short"},
                             // Whole records, but fewer than the frame count says.
                             Damage{"short_count", 9, 0, 0, 6, "frame count 9 -> 6"},
                             // More records than it says, and no loop-back among them.
                             Damage{"long_count", 3, 0, 0, 6, "frame count 3 -> 6"},
                             // More records than it says, the last restoring the first picture.
                             Damage{"long_count_loop", 2, 0, 1, 6,
                                    "the last of them the loop-back record"},
                             // The loop-back record itself cut short.
                             Damage{"cut_loop_back", 6, 7, 1, 6, "record 7"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut at several points of the demo, repaired, plays to its end with
// status 0 and no warning, and shows the original's frames up to the cut.
TEST(Repair, CutDemoPlaysItsFramesToTheEnd) {
  const std::vector<uint8_t> demo = file_bytes(dyrtooltest::demo_path());
  ASSERT_GT(demo.size(), 134000u);
  std::vector<std::vector<uint8_t>> original(1);  // the demo's dump after n frames, made once
  for (size_t cut : {128300u, 129000u, 130500u, 133800u}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string in = dyrtest::fixture_path("cut" + std::to_string(cut) + ".DYR");
    const std::string out = dyrtest::fixture_path("fixed" + std::to_string(cut) + ".DYR");
    dyrtest::write_file(in, {demo.begin(), demo.begin() + static_cast<ptrdiff_t>(cut)});
    const e2e::Result damaged = e2e::run_dyrload({}, in, {});
    EXPECT_NE(damaged.err.find("ends inside record"), std::string::npos);

    ASSERT_EQ(dyrtool::run_repair({in, out, false, false}), 0);
    const e2e::Result played = e2e::run_dyrload({}, out, {});
    EXPECT_EQ(played.status, 0);
    EXPECT_EQ(played.err, "");
    const std::vector<uint8_t> fixed = file_bytes(out);
    const uint32_t frames = fixed[dyr::FRAME_COUNT_OFFSET];
    EXPECT_EQ(played.dump, dump_after(fixed, frames));
    for (uint32_t n = 1; n <= frames; ++n) {
      if (original.size() <= n) original.push_back(dump_after(demo, n));
      ASSERT_EQ(dump_after(fixed, n), original[n]) << "after frame " << n;
    }
  }
}

// --loop adds a loop-back record that restores the first picture, so that
// the player's /R goes round without a warning.
TEST(Repair, LoopAddsARecordThatRestoresTheFirstPicture) {
  const std::string in = dyrtooltest::save(six_records(), "noloop.DYR");
  const std::string out = dyrtest::fixture_path("loops.DYR");
  ASSERT_EQ(dyrtool::run_repair({in, out, true, false}), 0);
  dyrtool::FileRecords f;
  std::string error;
  ASSERT_TRUE(dyrtool::read_file_records(out, true, f, error)) << error;
  ASSERT_EQ(f.records.size(), 7u);
  EXPECT_TRUE(f.records[6].screen == f.records[0].screen);
  EXPECT_EQ(f.records[6].info.delay, f.records[0].info.delay);
  // Records 1 to 6 are the input's bytes.
  const std::vector<uint8_t> input = file_bytes(in);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), f.bytes.begin()));
  // Played with /R until a quit key, it goes round without a warning.
  const e2e::Result looped = e2e::run_dyrload({"--keys=1000:q"}, out, {"/R"});
  EXPECT_EQ(looped.err, "");
  EXPECT_EQ(looped.status, 1);
}

// The header's size against the first picture: reported, and with
// --fix-size set from it.
TEST(Repair, SizeIsReportedAndFixedOnRequest) {
  dyrfile::Writer w = six_records();
  w.bytes[dyr::WIDTH_OFFSET] = 24;  // the picture is 32 wide
  const std::string in = dyrtooltest::save(w, "narrow.DYR");
  dyrtool::FileRecords f;
  std::string error;
  ASSERT_TRUE(dyrtool::read_file_records(in, true, f, error));
  dyr::RepairResult result;
  ASSERT_TRUE(dyrtool::repair_file(f, dyr::RepairOptions{false, false}, result, error));
  EXPECT_TRUE(result.changes.empty());
  ASSERT_FALSE(result.notes.empty());
  EXPECT_NE(result.notes[0].find("24x16 -> 32x16"), std::string::npos) << result.notes[0];
  ASSERT_TRUE(dyrtool::repair_file(f, dyr::RepairOptions{false, true}, result, error));
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.bytes, six_records().bytes);
}

// A sound file is left alone; a file whose first picture is cut cannot be
// mended; the output is never the input, nor an existing file unless forced.
TEST(Repair, RefusesWhatItCannotOrNeedNotDo) {
  const std::string sound = dyrtooltest::save(six_records(), "sound.DYR");
  const std::string out = dyrtest::fixture_path("never.DYR");
  std::filesystem::remove(out);
  EXPECT_EQ(dyrtool::run_repair({sound, out, false, false}), 0);
  EXPECT_FALSE(std::filesystem::exists(out));

  std::vector<uint8_t> bytes = six_records().bytes;
  bytes.resize(dyr::HEADER_BYTES + 40);
  const std::string cut = dyrtest::fixture_path("cut_first.DYR");
  dyrtest::write_file(cut, bytes);
  EXPECT_EQ(dyrtool::run_repair({cut, out, false, false}), 1);
  EXPECT_FALSE(std::filesystem::exists(out));

  EXPECT_EQ(dyrtool::run_repair({sound, sound, true, false}), 2);
  EXPECT_EQ(file_bytes(sound), six_records().bytes);
  // An existing file is replaced only with --force; a device is written as it is.
  const std::string other = dyrtooltest::save(six_records(), "other.DYR");
  EXPECT_EQ(dyrtool::run_repair({sound, other, true, false}), 2);
  EXPECT_EQ(file_bytes(other), six_records().bytes);
  EXPECT_EQ(dyrtool::run_repair({sound, other, true, false, true}), 0);
  EXPECT_GT(file_bytes(other).size(), six_records().bytes.size());
  EXPECT_EQ(dyrtool::run_repair({sound, "/dev/null", true, false}), 0);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// info names repair for the damage it mends, and only for that.
TEST(Repair, InfoNamesRepairForDamageItMends) {
  std::vector<uint8_t> bytes = six_records().bytes;
  struct Case {
    size_t keep;
    bool named;
  };
  for (const Case c : {Case{bytes.size() - 2, true}, Case{dyr::HEADER_BYTES + 40, false},
                       Case{bytes.size(), false}}) {
    const std::string path = dyrtest::fixture_path("info" + std::to_string(c.keep) + ".DYR");
    dyrtest::write_file(path, {bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(c.keep)});
    dyrtool::InfoReport report;
    std::string error;
    ASSERT_TRUE(dyrtool::build_info(path, report, error));
    EXPECT_EQ(dyrtool::info_text(report).find("dyrtool repair") != std::string::npos, c.named)
        << dyrtool::info_text(report);
  }
}

}  // namespace
