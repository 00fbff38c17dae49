// Reading the encoder's input pictures: PNG files through libpng, and GIF
// animations through giflib with their own frame delays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dyrtool/api.h"

namespace dyrtool {

// One input of the encoder. A file is read where it lies, each time its
// header or its frames are needed; anything else (a pipe, a FIFO, a process
// substitution) is opened once and read into bytes, at most MAX_INPUT_BYTES:
// no picture for the 640 x 400 screen, nor a GIF of frames for it, needs so
// much.
struct InputFile {
  std::string path;
  bool held = false;
  std::vector<uint8_t> bytes;  // when held
};
constexpr uint64_t MAX_INPUT_BYTES = uint64_t{256} << 20;
bool open_input(const std::string& path, InputFile& in, std::string& error);

// A PNG's size from its header, before any pixel is decoded. Errors name the
// input's path.
bool png_size(const InputFile& in, int& width, int& height, std::string& error);
// Refuses a picture larger than the screen before decoding it.
bool read_png(const InputFile& in, RgbImage& out, std::string& error);
bool read_png(const std::string& path, RgbImage& out, std::string& error);

// A GIF's logical screen and its number of frames, from its records alone:
// no pixel is decoded. Refuses a logical screen larger than the 640 x 400
// screen, and a frame larger than the logical screen.
struct GifOutline {
  int width = 0;
  int height = 0;
  size_t frames = 0;
};
bool gif_outline(const InputFile& in, GifOutline& out, std::string& error);

// Every frame of a GIF as it is shown, one at a time: composed over the
// previous one with the frames' disposal methods and transparency. A delay
// of 0 or 1 centisecond becomes 10 ticks, as browsers show such frames. take
// returns false to stop early (read_gif then returns true). The screen and
// each frame are checked as gif_outline checks them.
bool read_gif(const InputFile& in, const std::function<bool(InputFrame&)>& take,
              std::string& error);
bool read_gif(const std::string& path, std::vector<InputFrame>& frames, std::string& error);

}  // namespace dyrtool
