// Export speed and file sizes for a long 640x400 animation.
//
// Makes 255 frames (balls moving over a banded background, in 16 colours),
// encodes them into a DYR file with a loop-back record, exports it to GIF
// (frames per second), times `ffmpeg -i the.gif -f null -` decoding the same
// GIF, and sets the DYR's size beside the GIF's and `gifsicle -O3`'s.
//
//   bench_export [FOLDER]    (default: a folder under /tmp)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dyrtool/encode.h"
#include "dyrtool/export.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 640, HEIGHT = 400, FRAMES = 255;

dyrtool::RgbImage frame_at(int f) {
  static const uint8_t LEVELS[16][3] = {{0, 0, 0},   {1, 2, 6},   {2, 3, 8},    {3, 5, 10},
                                        {5, 7, 12},  {8, 9, 13},  {12, 10, 8},  {14, 8, 4},
                                        {15, 12, 2}, {15, 15, 9}, {2, 7, 3},    {3, 10, 4},
                                        {4, 12, 6},  {15, 4, 4},  {15, 15, 15}, {9, 3, 12}};
  dyrtool::RgbImage im;
  im.width = WIDTH;
  im.height = HEIGHT;
  im.rgb.resize(WIDTH * HEIGHT * 3);
  const double t = f * 0.05;
  const double bx[3] = {320 + 250 * std::cos(t), 320 + 200 * std::sin(1.3 * t), 100 + 4.0 * f / 2};
  const double by[3] = {200 + 150 * std::sin(t), 200 + 120 * std::cos(0.7 * t),
                        300 - 60 * std::sin(t * 2)};
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      int c = 1 + (y / 40) % 5;                                                      // sky bands
      if (y > 300 + 20 * std::sin((x + f * 3) * 0.02)) c = 10 + ((x + y) / 16) % 3;  // moving hills
      for (int b = 0; b < 3; ++b) {
        const double dx = x - bx[b], dy = y - by[b];
        if (dx * dx + dy * dy < 30 * 30) c = 6 + b * 3;
      }
      for (int k = 0; k < 3; ++k)
        im.rgb[(y * WIDTH + x) * 3 + k] = static_cast<uint8_t>(LEVELS[c][k] * 17);
    }
  return im;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_timed(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double s = seconds_since(start);
  return status == 0 ? s : -1;
}

uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir =
      argc > 1 ? argv[1] : (fs::temp_directory_path() / "dyr_bench_export").string();
  fs::create_directories(dir);
  const std::string dyr = dir + "/LONG.DYR", gif = dir + "/long.gif", opt = dir + "/long-O3.gif";

  std::vector<dyrtool::InputFrame> frames(FRAMES);
  for (int f = 0; f < FRAMES; ++f) {
    frames[f].image = frame_at(f);
    frames[f].delay_ticks = 4;
  }
  dyrtool::EncodeOptions options;
  options.loop = true;
  std::vector<uint8_t> bytes;
  dyrtool::EncodeReport report;
  std::string error;
  auto start = Clock::now();
  if (!dyrtool::encode_frames(frames, options, bytes, report, error)) {
    std::fprintf(stderr, "encode: %s\n", error.c_str());
    return 1;
  }
  const double encode_s = seconds_since(start);
  if (std::FILE* f = std::fopen(dyr.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  frames.clear();

  dyrtool::ExportCommand ex;
  ex.input = dyr;
  ex.output = gif;
  const int repeats = 3;
  double best = 1e9;
  for (int i = 0; i < repeats; ++i) {
    start = Clock::now();
    if (dyrtool::run_export(ex) != 0) return 1;
    best = std::min(best, seconds_since(start));
  }
  const int exported = FRAMES + 1;  // and the loop-back record
  std::printf("frames: %d records of 640x400 (+ loop-back), encode %.2f s (%.1f frames/s)\n",
              FRAMES, encode_s, FRAMES / encode_s);
  std::printf("dyrtool export to GIF: %.3f s, %.1f frames/s (best of %d)\n", best, exported / best,
              repeats);

  double ff = 1e9;
  for (int i = 0; i < repeats; ++i) {
    const double s = run_timed("ffmpeg -nostdin -v error -i '" + gif + "' -f null - 2>/dev/null");
    if (s < 0) {
      ff = -1;
      break;
    }
    ff = std::min(ff, s);
  }
  if (ff > 0) {
    std::printf("ffmpeg -i the.gif -f null -: %.3f s, %.1f frames/s (best of %d)\n", ff,
                exported / ff, repeats);
  } else {
    std::printf("ffmpeg: not installed or failed\n");
  }

  const double gs = run_timed("gifsicle -O3 '" + gif + "' -o '" + opt + "' 2>/dev/null");
  std::printf("sizes: DYR %ju bytes, GIF %ju bytes", size_of(dyr), size_of(gif));
  if (gs >= 0) {
    std::printf(", gifsicle -O3 %ju bytes (%.2f s)\n", size_of(opt), gs);
  } else {
    std::printf(", gifsicle not installed\n");
  }
  return 0;
}
