// Reading the encoder's input pictures: PNG files through libpng, and GIF
// animations through giflib with their own frame delays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dyrtool {

// 8-bit RGB, row by row, three bytes a pixel. Transparent input is laid on
// black, as the screen behind a picture is colour 0.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

struct InputFrame {
  RgbImage image;
  uint32_t delay_ticks = 0;  // 10 ms each
};

bool read_png(const std::string& path, RgbImage& out, std::string& error);

// Every frame of a GIF as it is shown: composed over the previous one with
// the frames' disposal methods and transparency. A delay of 0 or 1
// centisecond becomes 10 ticks, as browsers show such frames.
bool read_gif(const std::string& path, std::vector<InputFrame>& frames, std::string& error);

}  // namespace dyrtool
