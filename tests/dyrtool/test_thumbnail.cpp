// dyrtool thumbnail: which screen it shows, how it is cut and scaled.
#include <gtest/gtest.h>

#include "dyrtool/thumbnail.h"
#include "dyrtool_fixtures.h"
#include "host/dumps.h"

namespace {

using dyrtool::RgbImage;
using dyrtool::ThumbnailCommand;
using dyrtooltest::delta_at;
using dyrtooltest::small_file;

// The test palette's colours as shown: 0 the background, 8 the stripes of
// plane 0, 1 what plane 3 adds.
constexpr std::array<uint8_t, 3> GREEN = {0, 255, 0};      // (0, 15, 0)
constexpr std::array<uint8_t, 3> STRIPE = {136, 119, 68};  // (8, 7, 4)
constexpr std::array<uint8_t, 3> COLOUR_1 = {17, 238, 0};  // (1, 14, 0)

std::array<uint8_t, 3> at(const RgbImage& image, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
  return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

// A 32x16 picture (columns 0-3 of every 8 striped, the rest background),
// a line of text at the message position (text row 3, lines 32 to 47), then
// a delta that puts colour 1 at pixel 15 of line 0.
std::string captioned_file() {
  dyrfile::Writer w = small_file(3);
  w.record(0, 3).text(0xFF, 0xFF, "HI");
  delta_at(w, 10, 1, 0x01);
  return dyrtooltest::save(w, "thumbnail_captioned.dyr");
}

RgbImage thumbnail(const std::string& file, int size, int record = 0) {
  ThumbnailCommand c;
  c.input = file;
  c.size = size;
  c.record = record;
  RgbImage out;
  std::string error;
  EXPECT_TRUE(dyrtool::make_thumbnail(c, out, error)) << error;
  return out;
}

// By default the first picture and the text that follows it, cut to both
// in whole character cells; a chosen record shows the screen after it.
TEST(Thumbnail, FirstPictureWithItsTextOrAChosenRecord) {
  const std::string file = captioned_file();

  const RgbImage first = thumbnail(file, 48);
  ASSERT_EQ(first.width, 32);
  ASSERT_EQ(first.height, 48) << "the caption below the picture is not all there";
  EXPECT_EQ(at(first, 0, 0), STRIPE);
  EXPECT_EQ(at(first, 4, 0), GREEN);
  EXPECT_EQ(at(first, 15, 0), GREEN) << "the delta after the text was applied";
  const RgbImage only_picture = thumbnail(file, 48, 1);
  EXPECT_EQ(only_picture.width, 48);
  EXPECT_EQ(only_picture.height, 24);

  const RgbImage third = thumbnail(file, 48, 3);
  ASSERT_EQ(third.height, 48);
  EXPECT_EQ(at(third, 15, 0), COLOUR_1);
  EXPECT_EQ(at(third, 4, 0), GREEN);
  bool caption = false;
  for (int y = 32; y < 48; ++y)
    for (int x = 0; x < 16; ++x) caption |= at(third, x, y) != GREEN;
  EXPECT_TRUE(caption);
}

// The longer side is the size asked; whole steps up copy pixels, and
// shrinking averages the area each output pixel covers.
TEST(Thumbnail, ScaledToTheSizeAsked) {
  const std::string file = captioned_file();

  const RgbImage doubled = thumbnail(file, 64, 1);
  ASSERT_EQ(doubled.width, 64);
  ASSERT_EQ(doubled.height, 32);
  for (int x = 0; x < 32; ++x)
    EXPECT_EQ(at(doubled, x, 31), x / 2 % 8 < 4 ? STRIPE : GREEN) << "x " << x;

  const RgbImage half = thumbnail(file, 16, 1);
  ASSERT_EQ(half.width, 16);
  ASSERT_EQ(half.height, 8);
  EXPECT_EQ(at(half, 1, 0), STRIPE);
  EXPECT_EQ(at(half, 2, 0), GREEN);

  // Each pixel of an eighth covers four striped columns and four of background.
  const RgbImage eighth = thumbnail(file, 4, 1);
  ASSERT_EQ(eighth.width, 4);
  ASSERT_EQ(eighth.height, 2);
  EXPECT_EQ(at(eighth, 0, 0), (std::array<uint8_t, 3>{68, 187, 34}));
}

TEST(Thumbnail, WritesAPng) {
  ThumbnailCommand c;
  c.input = captioned_file();
  c.output = dyrtest::fixture_path("thumbnail.png");
  c.size = 96;
  ASSERT_EQ(dyrtool::run_thumbnail(c), 0);
  RgbImage read;
  std::string error;
  ASSERT_TRUE(dyrtool::read_png(c.output, read, error)) << error;
  EXPECT_EQ(read.width, 64);
  EXPECT_EQ(read.height, 96);
  EXPECT_EQ(at(read, 0, 0), STRIPE);
}

}  // namespace
