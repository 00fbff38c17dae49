// Reading the encoder's input pictures: PNG files through libpng, and GIF
// animations through giflib with their own frame delays.
#pragma once

#include <cstdint>
#include <functional>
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

// An input file's bytes, read with one open (so that a pipe or a FIFO can
// be an input), and refused past MAX_INPUT_BYTES: no picture for the 640 x
// 400 screen, nor a GIF of frames for it, needs so much.
constexpr uint64_t MAX_INPUT_BYTES = uint64_t{256} << 20;
bool read_input(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// A PNG's size from its header, before any pixel is decoded. Errors name path.
bool png_size(const std::string& path, const std::vector<uint8_t>& bytes, int& width, int& height,
              std::string& error);
bool read_png(const std::string& path, const std::vector<uint8_t>& bytes, RgbImage& out,
              std::string& error);
bool read_png(const std::string& path, RgbImage& out, std::string& error);

// A GIF's logical screen and its number of frames, from its records alone:
// no pixel is decoded. Refuses a frame larger than the logical screen.
struct GifOutline {
  int width = 0;
  int height = 0;
  size_t frames = 0;
};
bool gif_outline(const std::string& path, const std::vector<uint8_t>& bytes, GifOutline& out,
                 std::string& error);

// Every frame of a GIF as it is shown, one at a time: composed over the
// previous one with the frames' disposal methods and transparency. A delay
// of 0 or 1 centisecond becomes 10 ticks, as browsers show such frames. take
// returns false to stop early (read_gif then returns true).
bool read_gif(const std::string& path, const std::vector<uint8_t>& bytes,
              const std::function<bool(InputFrame&)>& take, std::string& error);
bool read_gif(const std::string& path, std::vector<InputFrame>& frames, std::string& error);

}  // namespace dyrtool
