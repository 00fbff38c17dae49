// Encoding frames of 16 colours or fewer loses nothing: exported again as
// PNG frames through the player's decoders they give back the input pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "dyrtool/encode.h"
#include "dyrtool/export.h"
#include "dyrtool/image_io.h"
#include "dyrtool_fixtures.h"
#include "host/dumps.h"

namespace {

namespace fs = std::filesystem;
using dyrtool::RgbImage;

// Frames that move a block over a background, each frame drawing on
// `colours_per_frame` colours out of a list of levels; from `switch_at` on, a
// second set of colours is used (with some shared), so the colours of all
// frames together do not fit one palette.
std::vector<RgbImage> moving_frames(int width, int height, int count, int switch_at) {
  std::mt19937 rng(7);
  std::vector<std::array<uint8_t, 3>> set_a, set_b;
  for (int i = 0; i < 16; ++i)
    set_a.push_back({static_cast<uint8_t>(i), 0, static_cast<uint8_t>(15 - i)});
  for (int i = 0; i < 16; ++i)
    set_b.push_back(i < 6 ? set_a[i] : std::array<uint8_t, 3>{3, static_cast<uint8_t>(i), 9});
  std::vector<RgbImage> frames;
  for (int f = 0; f < count; ++f) {
    const auto& set = f < switch_at ? set_a : set_b;
    std::vector<std::array<uint8_t, 3>> px(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool block = x >= 3 * f && x < 3 * f + 10 && y >= f && y < f + 8;
        px[static_cast<size_t>(y) * width + x] =
            block ? set[1 + (x + y) % 15] : set[(x / 4 + y / 4) % 3];
      }
    frames.push_back(dyrtooltest::level_image(width, height, px));
  }
  return frames;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

struct RoundTrip {
  const char* name;
  int width, height, count, switch_at;
  bool loop;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, ExportedFramesEqualTheInput) {
  const RoundTrip& c = GetParam();
  const std::vector<RgbImage> frames = moving_frames(c.width, c.height, c.count, c.switch_at);
  // Through PNG files and the command, as a user would.
  dyrtool::EncodeCommand enc;
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string png =
        dyrtest::fixture_path(std::string(c.name) + "_in" + std::to_string(i) + ".png");
    std::string error;
    ASSERT_TRUE(host::write_png_rgb(png, frames[i].rgb.data(), c.width, c.height, error)) << error;
    enc.inputs.push_back(png);
  }
  enc.output = dyrtest::fixture_path(std::string(c.name) + ".DYR");
  enc.delay_ticks = 7;
  enc.loop = c.loop;
  ASSERT_EQ(dyrtool::run_encode(enc), 0);

  const std::string dir = dyrtest::fixture_path(std::string(c.name) + "_out");
  fs::remove_all(dir);
  dyrtool::ExportCommand ex;
  ex.input = enc.output;
  ex.output = dir + "/";
  ex.loop = c.loop;
  ASSERT_EQ(dyrtool::run_export(ex), 0);

  const std::vector<std::string> timing = lines_of(dir + "/timing.txt");
  ASSERT_EQ(timing.size(), frames.size() + (c.loop ? 1 : 0));
  for (size_t i = 0; i < timing.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const RgbImage& want = frames[i < frames.size() ? i : 0];  // the loop-back frame is frame 1
    std::istringstream line(timing[i]);
    std::string name;
    int ms = 0;
    line >> name >> ms;
    EXPECT_EQ(ms, 70);
    RgbImage got;
    std::string error;
    ASSERT_TRUE(dyrtool::read_png(dir + "/" + name, got, error)) << error;
    // The picture is widened to whole bytes (with colour 0, whatever that is).
    ASSERT_EQ(got.width, (c.width + 7) / 8 * 8);
    ASSERT_EQ(got.height, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(got.rgb[(static_cast<size_t>(y) * got.width + x) * 3 + k],
                    want.rgb[(static_cast<size_t>(y) * c.width + x) * 3 + k])
              << "pixel " << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripTest,
    ::testing::Values(RoundTrip{"one_palette", 64, 24, 5, 99, false},
                      // The colours change half way: a second palette keeps the shared ones.
                      RoundTrip{"palette_change", 64, 24, 6, 3, false},
                      // Not a whole number of bytes wide, and back to the start.
                      RoundTrip{"odd_width_loop", 61, 20, 4, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encode, EqualFramesLengthenTheRecordBefore) {
  const std::vector<RgbImage> frames = moving_frames(16, 8, 1, 99);
  std::vector<dyrtool::InputFrame> input(3);
  for (auto& f : input) f.image = frames[0];
  input[0].delay_ticks = 5;
  input[1].delay_ticks = 6;
  input[2].delay_ticks = 7;
  std::vector<uint8_t> bytes;
  dyrtool::EncodeReport report;
  std::string error;
  ASSERT_TRUE(dyrtool::encode_frames(input, {}, bytes, report, error)) << error;
  EXPECT_EQ(report.records, 1u);
  EXPECT_EQ(bytes[101], 1);                     // frame count
  EXPECT_EQ(bytes[102] | bytes[103] << 8, 18);  // 5 + 6 + 7 ticks
}

TEST(Encode, RefusesWhatTheFormatCannotHold) {
  std::vector<dyrtool::InputFrame> big(1);
  big[0].image.width = 648;
  big[0].image.height = 8;
  big[0].image.rgb.assign(648 * 8 * 3, 0);
  std::vector<uint8_t> bytes;
  dyrtool::EncodeReport report;
  std::string error;
  EXPECT_FALSE(dyrtool::encode_frames(big, {}, bytes, report, error));
  EXPECT_NE(error.find("640x400"), std::string::npos) << error;

  // 256 different frames need 256 records in one pass.
  std::vector<dyrtool::InputFrame> many(256);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].image = dyrtooltest::level_image(16, 16, {});
    many[i].image.rgb[i * 3] = 255;
  }
  EXPECT_FALSE(dyrtool::encode_frames(many, {}, bytes, report, error));
  EXPECT_NE(error.find("at most 255"), std::string::npos) << error;
}

}  // namespace
