// The window's picture placement and its names for the title and screenshots.
#include <gtest/gtest.h>

#include "host/window.h"

namespace {

using host::Aspect;
using host::PictureRect;

TEST(WindowPicture, IsLetterboxedAtTheLargestWholeScale) {
  struct Case {
    int out_w, out_h;
    Aspect aspect;
    PictureRect rect;
  };
  const Case cases[] = {
      {640, 400, Aspect::square, {0, 0, 640, 400}},
      {1280, 800, Aspect::square, {0, 0, 1280, 800}},
      // One pixel short of scale 2 in height: scale 1, centred.
      {1280, 799, Aspect::square, {320, 199, 640, 400}},
      // A wide fullscreen: scale 2, bars left and right.
      {1920, 1080, Aspect::square, {320, 140, 1280, 800}},
      {1920, 1200, Aspect::square, {0, 0, 1920, 1200}},
      {640, 480, Aspect::four_three, {0, 0, 640, 480}},
      {1920, 1080, Aspect::four_three, {320, 60, 1280, 960}},
      // 4:3 needs 480 lines at scale 1; 800 lines give scale 1, not 2.
      {1280, 800, Aspect::four_three, {320, 160, 640, 480}},
      // Smaller than scale 1: the largest picture of the same shape.
      {320, 400, Aspect::square, {0, 100, 320, 200}},
      {640, 200, Aspect::square, {160, 0, 320, 200}},
      {0, 0, Aspect::square, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::picture_rect(c.out_w, c.out_h, c.aspect), c.rect)
        << c.out_w << "x" << c.out_h << (c.aspect == Aspect::square ? " square" : " 4:3");
  }
}

// A window is filled: a whole step when it covers nine tenths of the largest
// picture that fits, else that largest picture, drawn sharp.
TEST(WindowPicture, AWindowIsFilledKeepingTheAspect) {
  struct Case {
    int out_w, out_h;
    Aspect aspect;
    PictureRect rect;
  };
  const Case cases[] = {
      {1280, 800, Aspect::square, {0, 0, 1280, 800, false}},
      // A whole step close enough: scale 2 in a slightly larger window.
      {1380, 860, Aspect::square, {50, 30, 1280, 800, false}},
      // Between the steps: the largest picture of the shape, sharp.
      {1000, 700, Aspect::square, {0, 37, 1000, 625, true}},
      {1280, 799, Aspect::square, {1, 0, 1278, 799, true}},
      {1920, 1080, Aspect::square, {96, 0, 1728, 1080, true}},
      {1000, 700, Aspect::four_three, {33, 0, 933, 700, true}},
      {1280, 960, Aspect::four_three, {0, 0, 1280, 960, false}},
      // Smaller than scale 1.
      {320, 400, Aspect::square, {0, 100, 320, 200, true}},
      {0, 0, Aspect::square, {0, 0, 0, 0, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::picture_rect(c.out_w, c.out_h, c.aspect, true), c.rect)
        << c.out_w << "x" << c.out_h << (c.aspect == Aspect::square ? " square" : " 4:3");
  }
}

TEST(WindowNames, TitleAndScreenshotsAreNamedAfterTheFile) {
  EXPECT_EQ(host::window_title("anims/DEMO.DYR", false), "DEMO.DYR \u2014 dyrload");
  EXPECT_EQ(host::window_title("demo", true), "demo \u2014 dyrload (paused)");
  EXPECT_EQ(host::window_title("", false), "dyrload");
  EXPECT_EQ(host::screenshot_name("anims/DEMO.DYR", 1), "DEMO-001.png");
  EXPECT_EQ(host::screenshot_name("demo", 12), "demo-012.png");
  EXPECT_EQ(host::screenshot_name("ANIMS\\SUB.X\\WAVE.DYR", 1000), "WAVE-1000.png");
  EXPECT_EQ(host::window_title("ANIMS\\WAVE.DYR", false), "WAVE.DYR \u2014 dyrload");
  EXPECT_EQ(host::screenshot_name("", 2), "screen-002.png");
}

}  // namespace
