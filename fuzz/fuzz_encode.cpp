// Fuzz target: any bytes as an input picture of `dyrtool encode`, read as a
// GIF animation when it starts as one and as a PNG otherwise. What the
// readers accept must be whole (each frame width x height RGB pixels, all of
// one size); what fits the screen is then encoded, and the file made must
// pass `dyrtool info` without a problem. The encoding step is capped at
// ENCODE_PIXELS pixels in all, so that one run stays short; the readers
// themselves get every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dyrtool/encode.h"
#include "dyrtool/info.h"
#include "scratch.h"

namespace {

constexpr size_t ENCODE_PIXELS = 64 * 1024;

bool read_input(const uint8_t* data, size_t size, std::vector<dyrtool::InputFrame>& frames) {
  std::string error;
  if (size >= 3 && std::memcmp(data, "GIF", 3) == 0) {
    return dyrtool::read_gif(fuzzscratch::write("F.gif", data, size), frames, error);
  }
  dyrtool::InputFrame frame;
  frame.delay_ticks = 10;
  if (!dyrtool::read_png(fuzzscratch::write("F.png", data, size), frame.image, error)) return false;
  frames.push_back(std::move(frame));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<dyrtool::InputFrame> frames;
  if (!read_input(data, size, frames)) return 0;
  if (frames.empty()) std::abort();
  const int width = frames[0].image.width, height = frames[0].image.height;
  if (width < 1 || height < 1) std::abort();
  size_t pixels = 0;
  for (const dyrtool::InputFrame& f : frames) {
    if (f.image.width != width || f.image.height != height ||
        f.image.rgb.size() != static_cast<size_t>(width) * height * 3)
      std::abort();
    pixels += static_cast<size_t>(width) * height;
  }
  if (pixels > ENCODE_PIXELS || width > 640 || height > 400) return 0;

  dyrtool::EncodeOptions options;
  options.loop = (size & 1) != 0;
  options.dither = (size & 2) != 0;
  std::vector<uint8_t> file;
  dyrtool::EncodeReport report;
  std::string error;
  if (!dyrtool::encode_frames(frames, options, file, report, error)) return 0;

  dyrtool::InfoReport info;
  if (!dyrtool::build_info(fuzzscratch::write("E.DYR", file.data(), file.size()), info, error) ||
      !info.problems.empty())
    std::abort();
  return 0;
}
