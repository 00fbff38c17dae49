// GIF export: per-frame delays in centiseconds, the merge of 0- and 1-tick
// frames, the loop extension, pause holds and the player's timing options,
// read back with giflib and, when installed, with ImageMagick.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "dyrtool/export.h"
#include "dyrtool/export_sinks.h"
#include "dyrtool_fixtures.h"

namespace {

using dyrtooltest::delta_at;
using dyrtooltest::small_file;

struct GifFacts {
  std::vector<int> delays;
  bool netscape_loop = false;  // NETSCAPE2.0 with loop count 0
  int width = 0, height = 0;
};

GifFacts read_back(const std::string& path) {
  GifFacts facts;
  int status = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &status);
  EXPECT_NE(gif, nullptr) << path;
  if (!gif) return facts;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  facts.width = gif->SWidth;
  facts.height = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    facts.delays.push_back(gcb.DelayTime);
    const SavedImage& si = gif->SavedImages[i];
    for (int e = 0; e + 1 < si.ExtensionBlockCount; ++e) {
      const ExtensionBlock& app = si.ExtensionBlocks[e];
      const ExtensionBlock& sub = si.ExtensionBlocks[e + 1];
      if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(app.Bytes), 11) == "NETSCAPE2.0" &&
          sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0)
        facts.netscape_loop = true;
    }
  }
  DGifCloseFile(gif, &status);
  return facts;
}

// Delays as ImageMagick reads them, or nothing when it is not installed.
std::optional<std::string> identify_delays(const std::string& path) {
  if (std::system("command -v identify >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "identify -format \"%T \" '" + path + "' 2>/dev/null";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// Record 1 (30 ticks), then changes of 0, 1, 5 and 7 ticks, and a loop-back
// record (30 ticks) that undoes them all, or all but the last.
dyrfile::Writer timed_file(bool fixed_timing = false, bool restoring = true) {
  dyrfile::Writer w = small_file(5, 30, fixed_timing);
  delta_at(w, 0, 1, 0x01);
  delta_at(w, 1, 2, 0x02);
  delta_at(w, 5, 3, 0x04);
  delta_at(w, 7, 80, 0x08);  // line 1
  dyrfile::DeltaBuilder back;
  back.run(1, 1, {0, 0, 0, 0x01}).run(1, 1, {0, 0, 0, 0x02}).run(1, 1, {0, 0, 0, 0x04});
  if (restoring) back.run(77, 1, {0, 0, 0, 0x08});
  w.record(30, 0).raw(back.finish());
  return w;
}

struct GifCase {
  const char* name;
  bool fixed_timing;
  bool restoring;
  std::vector<std::string> player_options;
  std::optional<bool> loop;
  std::vector<int> delays;
  bool netscape;
};

class GifExportTest : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifExportTest, DelaysMergesAndLoop) {
  const GifCase& c = GetParam();
  dyrtool::ExportCommand ex;
  ex.input =
      dyrtooltest::save(timed_file(c.fixed_timing, c.restoring), std::string(c.name) + ".DYR");
  ex.output = dyrtest::fixture_path(std::string(c.name) + ".gif");
  ex.player_options = c.player_options;
  ex.loop = c.loop;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  const GifFacts facts = read_back(ex.output);
  EXPECT_EQ(facts.delays, c.delays);
  EXPECT_EQ(facts.netscape_loop, c.netscape);
  EXPECT_EQ(facts.width, 32);
  EXPECT_EQ(facts.height, 16);
  if (const auto seen = identify_delays(ex.output)) {
    std::string want;
    for (int d : c.delays) want += std::to_string(d) + " ";
    EXPECT_EQ(*seen, want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifExportTest,
    ::testing::Values(
        // 0 and 1 tick merge into the 5-tick frame: 0 + 1 + 5. The file
        // loops by default; its loop-back record restores the first picture,
        // which the GIF's wrap to frame 1 shows, so it adds no frame.
        GifCase{"plain", false, true, {}, std::nullopt, {30, 6, 7}, true},
        GifCase{"one_pass", false, true, {}, false, {30, 6, 7}, false},
        // A loop-back record that leaves another picture is the last frame.
        GifCase{"partial_loop_back", false, false, {}, std::nullopt, {30, 6, 7, 30}, true},
        // Slow play: 0, 3, 15, 21 ticks; only the 0 merges.
        GifCase{"slow", false, false, {"/S"}, std::nullopt, {90, 3, 15, 21, 90}, true},
        // A divisor of 2: 15, 0, 0, 2, 3: 0 + 0 + 2 is one frame.
        GifCase{"divisor", false, false, {"/f2"}, std::nullopt, {15, 2, 3, 15}, true},
        // The fixed-timing mark cancels both, as in the player.
        GifCase{"fixed_mark", true, false, {"/S", "/F3"}, std::nullopt, {30, 6, 7, 30}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifExport, PauseHoldsAndTextIsDrawnUnlessLeftOut) {
  dyrfile::Writer w = small_file(4, 10);
  w.record(5, 4);  // pause
  w.record(20, 3).text(1, 1, "Hi");
  delta_at(w, 10, 1, 0x01);
  const std::string file = dyrtooltest::save(w, "pause_text.DYR");

  dyrtool::ExportCommand ex;
  ex.input = file;
  ex.output = dyrtest::fixture_path("pause_text.gif");
  ex.pause_hold_seconds = 2;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  GifFacts facts = read_back(ex.output);
  // The pause holds 2 s (more than its 5 ticks), showing the first picture
  // on: one frame of 10 + 200. The text shows for its 20 ticks, and with a
  // text record the whole screen is exported.
  EXPECT_EQ(facts.delays, (std::vector<int>{210, 20, 10}));
  EXPECT_FALSE(facts.netscape_loop);  // no loop-back record
  EXPECT_EQ(facts.width, 640);

  // Without the text, the text record's frame shows the same picture and
  // lengthens the pause's; the area is the picture.
  ex.text = false;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  facts = read_back(ex.output);
  EXPECT_EQ(facts.delays, (std::vector<int>{230, 10}));
  EXPECT_EQ(facts.width, 32);
}

TEST(GifExport, ScaleAndAspect) {
  dyrtool::ExportCommand ex;
  ex.input = dyrtooltest::save(timed_file(), "scaled.DYR");
  ex.output = dyrtest::fixture_path("scaled.gif");
  ex.scale = 2;
  ex.four_three = true;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  const GifFacts facts = read_back(ex.output);
  EXPECT_EQ(facts.width, 64);
  EXPECT_EQ(facts.height, 2 * 19);  // 16 lines x 6/5, rounded
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sinks into memory (the fuzz target's) run the same writers: their
// bytes are the files', for a GIF with a local colour table (the text
// colours) and for PNG frames.
TEST(Export, IntoMemoryTheBytesOfTheFiles) {
  dyrfile::Writer w = small_file(3, 10);
  w.record(20, 3).text(1, 1, "Hi");
  delta_at(w, 10, 1, 0x01);
  dyrtool::ExportCommand ex;
  ex.input = dyrtooltest::save(w, "memory.DYR");

  ex.output = dyrtest::fixture_path("memory.gif");
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  std::vector<uint8_t> gif;
  ASSERT_EQ(
      dyrtool::run_export(ex, [&](bool loop) { return dyrtool::make_gif_memory_sink(gif, loop); }),
      0);
  EXPECT_EQ(gif, file_bytes(ex.output));

  const std::string folder = dyrtest::fixture_path("memory_frames");
  std::filesystem::remove_all(folder);
  ex.output = folder + "/";
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  std::vector<std::vector<uint8_t>> pngs;
  ASSERT_EQ(dyrtool::run_export(ex, [&](bool) { return dyrtool::make_png_memory_sink(pngs); }), 0);
  ASSERT_EQ(pngs.size(), 3u);
  for (size_t i = 0; i < pngs.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04zu.png", i + 1);
    EXPECT_EQ(pngs[i], file_bytes(folder + name)) << name;
  }
}

TEST(GifExport, PlayerOptionsThatDoNotTime) {
  dyrtool::TimingOptions timing;
  std::string error;
  EXPECT_FALSE(dyrtool::parse_player_options({"/R"}, timing, error));
  EXPECT_FALSE(dyrtool::parse_player_options({"/F256"}, timing, error));  // divisor 0
  EXPECT_TRUE(dyrtool::parse_player_options({"/F300"}, timing, error));
  EXPECT_EQ(timing.speed_divisor, 44);  // the low 8 bits, as the player keeps them
}

}  // namespace
