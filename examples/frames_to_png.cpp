// Writes every frame of a DYR file's pass as a PNG file, as `dyrtool export
// FILE -o PATTERN` does: the picture area, or the whole screen when a text
// record comes after the first picture; the text screen drawn over it.
//
//   frames_to_png_cpp FILE.DYR frames/%04d.png [/S | /F | /Fn]...
//
// Build: c++ -std=c++20 frames_to_png.cpp $(pkg-config --cflags --libs dyr)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dyr/dyr.hpp>
#include <dyr/output.hpp>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3 || !std::strchr(argv[2], '%')) {
    std::cerr << "usage: " << argv[0] << " FILE.DYR PATTERN (frames/%04d.png) [/S | /F | /Fn]...\n";
    return 2;
  }
  dyr::Options options;
  for (int i = 3; i < argc; ++i) options.dos_options += std::string(" ") + argv[i];
  try {
    dyr::Animation animation = dyr::Animation::open(argv[1], options);
    const dyr::Header& h = animation.header();
    // The picture at the top left, or the whole screen when text may be
    // drawn around it.
    int width = dyr::SCREEN_WIDTH, height = dyr::SCREEN_HEIGHT;
    if (h.width > 0 && h.height > 0 && !animation.survey().text) {
      width = std::min<int>(h.width, dyr::SCREEN_WIDTH);
      height = std::min<int>(h.height, dyr::SCREEN_HEIGHT);
    }
    std::vector<uint8_t> area(static_cast<size_t>(width) * height * 3);
    dyr::Frame frame;
    int count = 0;
    while (animation.next_frame(frame, /*pixels=*/false, /*rgb=*/true)) {
      if (frame.record.loop_back() || frame.record.cut) break;
      for (int y = 0; y < height; ++y)
        std::copy_n(frame.rgb.begin() + static_cast<ptrdiff_t>(y) * dyr::SCREEN_WIDTH * 3,
                    width * 3, area.begin() + static_cast<ptrdiff_t>(y) * width * 3);
      char name[4096];
      std::snprintf(name, sizeof name, argv[2], ++count);
      std::string error;
      if (!dyr::write_png_rgb(name, area.data(), width, height, error)) {
        std::cerr << argv[0] << ": " << error << "\n";
        return 1;
      }
      std::cout << name << "  record " << frame.record.index << ", shown at " << frame.start_ms
                << " ms for " << frame.duration_ms << " ms\n";
    }
  } catch (const dyr::Error& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
