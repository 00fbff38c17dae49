// Frames of more than 16 colours: libimagequant makes one palette of 4-bit
// levels for all of them, the indices of pixels that do not change stay the
// same from frame to frame (so that delta records hold only what moved), and
// nothing is dithered unless asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "dyrtool/encode.h"
#include "dyrtool/export.h"
#include "dyrtool/info.h"
#include "dyrtool_fixtures.h"
#include "host/dumps.h"
#include "lib/quantise.h"

namespace {

namespace fs = std::filesystem;
using dyrtool::RgbImage;

constexpr int W = 160, H = 80;
constexpr int SQUARE = 12;
constexpr uint8_t SQUARE_RGB[3] = {200, 40, 220};

int square_left(int frame) {
  return 10 + 6 * frame;
}
int square_top(int frame) {
  return 20 + 2 * frame;
}
bool in_square(int frame, int x, int y) {
  return x >= square_left(frame) && x < square_left(frame) + SQUARE && y >= square_top(frame) &&
         y < square_top(frame) + SQUARE;
}
// A small band that stays, of a colour between the gradient's: too few
// pixels to be given a palette entry of its own.
constexpr uint8_t BAND_RGB[3] = {150, 110, 96};
bool in_band(int x, int y) {
  return x >= 100 && x < 124 && y >= 60 && y < 66;
}

// A smooth two-way gradient (far more than 16 colours, even at 4-bit levels)
// with a flat-coloured square that moves a little each frame.
std::vector<RgbImage> gradient_frames(int count) {
  std::vector<RgbImage> frames;
  for (int f = 0; f < count; ++f) {
    RgbImage image;
    image.width = W;
    image.height = H;
    image.rgb.resize(size_t{W} * H * 3);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* px = &image.rgb[(static_cast<size_t>(y) * W + x) * 3];
        if (in_square(f, x, y)) {
          std::copy_n(SQUARE_RGB, 3, px);
        } else if (in_band(x, y)) {
          std::copy_n(BAND_RGB, 3, px);
        } else {
          px[0] = static_cast<uint8_t>(x * 255 / (W - 1));
          px[1] = static_cast<uint8_t>(y * 255 / (H - 1));
          px[2] = 96;
        }
      }
    frames.push_back(std::move(image));
  }
  return frames;
}

std::vector<const RgbImage*> pointers(const std::vector<RgbImage>& frames) {
  std::vector<const RgbImage*> out;
  for (const RgbImage& f : frames) out.push_back(&f);
  return out;
}

dyrtool::Quantised quantised(const std::vector<RgbImage>& frames, bool dither) {
  dyrtool::Quantised q;
  std::string error;
  EXPECT_TRUE(dyrtool::quantise(pointers(frames), dither, q, error)) << error;
  return q;
}

TEST(TrueColour, OnePaletteOfFourBitLevelsAndStableIndices) {
  const std::vector<RgbImage> frames = gradient_frames(5);
  const dyrtool::Quantised q = quantised(frames, false);
  EXPECT_FALSE(q.exact);
  ASSERT_EQ(q.palettes.size(), 1u);
  ASSERT_EQ(q.frames.size(), frames.size());
  for (const dyrtool::QuantisedFrame& f : q.frames) EXPECT_EQ(f.palette, 0u);
  // Levels of four bits; the darkest colour is colour 0, the colour of the
  // screen around the picture.
  auto brightness = [](const dyrfile::Level3& e) { return 3 * e.red + 6 * e.green + e.blue; };
  for (const dyrfile::Level3& e : q.palettes[0]) {
    EXPECT_LE(e.red, 15);
    EXPECT_LE(e.green, 15);
    EXPECT_LE(e.blue, 15);
    EXPECT_LE(brightness(q.palettes[0][0]), brightness(e));
  }
  // A pixel of the same colour in two frames has the same index in both.
  for (size_t f = 1; f < frames.size(); ++f) {
    size_t differing = 0;
    for (size_t i = 0; i < size_t{W} * H; ++i) {
      const bool same =
          std::equal(&frames[f].rgb[i * 3], &frames[f].rgb[i * 3 + 3], &frames[f - 1].rgb[i * 3]);
      if (same && q.frames[f].colours[i] != q.frames[f - 1].colours[i]) ++differing;
    }
    EXPECT_EQ(differing, 0u) << "frame " << f + 1;
  }
}

TEST(TrueColour, DitheringOnlyWhenAsked) {
  const std::vector<RgbImage> frames = gradient_frames(2);
  const dyrtool::Quantised plain = quantised(frames, false);
  const dyrtool::Quantised dithered = quantised(frames, true);
  // Without dithering a flat region is one colour number; dithered, the
  // band between palette colours is a mixture.
  for (size_t f = 0; f < frames.size(); ++f) {
    std::set<uint8_t> square, band, dithered_band;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        if (in_square(static_cast<int>(f), x, y)) square.insert(plain.frames[f].colours[i]);
        if (in_band(x, y)) {
          band.insert(plain.frames[f].colours[i]);
          dithered_band.insert(dithered.frames[f].colours[i]);
        }
      }
    EXPECT_EQ(square.size(), 1u) << "frame " << f + 1;
    EXPECT_EQ(band.size(), 1u) << "frame " << f + 1;
    EXPECT_GT(dithered_band.size(), 1u) << "frame " << f + 1;
  }
  size_t differing = 0;
  for (size_t i = 0; i < size_t{W} * H; ++i)
    differing += plain.frames[0].colours[i] != dithered.frames[0].colours[i];
  EXPECT_GT(differing, size_t{W} * H / 20);
}

// Through PNG files and the command, as a user would: the file is clean, and
// what the player shows is close to the input.
TEST(TrueColour, EncodedFilePlaysCloseToTheInput) {
  const std::vector<RgbImage> frames = gradient_frames(4);
  dyrtool::EncodeCommand enc;
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string png = dyrtest::fixture_path("truecolour_in" + std::to_string(i) + ".png");
    std::string error;
    ASSERT_TRUE(host::write_png_rgb(png, frames[i].rgb.data(), W, H, error)) << error;
    enc.inputs.push_back(png);
  }
  enc.output = dyrtest::fixture_path("truecolour.DYR");
  enc.loop = true;
  ASSERT_EQ(dyrtool::run_encode(enc), 0);
  ASSERT_EQ(dyrtool::run_info(enc.output, false), 0);

  dyrtool::InfoReport info;
  std::string error;
  ASSERT_TRUE(dyrtool::build_info(enc.output, info, error)) << error;
  ASSERT_EQ(info.records.size(), frames.size() + 1);
  // Only the square moves: each delta record is a small part of the picture.
  const uint32_t full = info.records[0].payload_bytes;
  for (size_t r = 1; r < info.records.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    EXPECT_FALSE(info.records[r].calls.palette);  // one palette throughout
    EXPECT_LT(info.records[r].payload_bytes * 20, full);
  }

  // Played through the player's decoders, every pixel shows about the
  // nearest of the colours on the screen: colour numbers that did not match
  // the palette would show others.
  const std::string dir = dyrtest::fixture_path("truecolour_out");
  fs::remove_all(dir);
  dyrtool::ExportCommand ex;
  ex.input = enc.output;
  ex.output = dir + "/";
  ex.loop = false;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  std::vector<RgbImage> shown;
  std::ifstream timing(dir + "/timing.txt");
  for (std::string line; std::getline(timing, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::string name;
    std::istringstream(line) >> name;
    shown.emplace_back();
    ASSERT_TRUE(dyrtool::read_png(dir + "/" + name, shown.back(), error)) << error;
    ASSERT_EQ(shown.back().rgb.size(), frames[0].rgb.size());
  }
  ASSERT_EQ(shown.size(), frames.size());
  std::set<std::array<uint8_t, 3>> colours;
  for (const RgbImage& s : shown)
    for (size_t i = 0; i < s.rgb.size(); i += 3)
      colours.insert({s.rgb[i], s.rgb[i + 1], s.rgb[i + 2]});
  EXPECT_LE(colours.size(), 16u);
  auto distance = [](const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
  };
  for (size_t f = 0; f < frames.size(); ++f) {
    double got = 0, best = 0;
    for (size_t i = 0; i < frames[f].rgb.size(); i += 3) {
      const uint8_t* in = &frames[f].rgb[i];
      got += distance(&shown[f].rgb[i], in);
      int nearest = 1 << 30;
      for (const auto& c : colours) nearest = std::min(nearest, distance(c.data(), in));
      best += nearest;
    }
    EXPECT_LT(got, best * 1.1) << "frame " << f + 1;
  }
}

}  // namespace
