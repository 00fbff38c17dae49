// Small DYR files and frames built in code for the dyrtool tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dyr_writer.h"
#include "dyrtool/image_io.h"
#include "lib_names.h"
#include "support/recording_backend.h"

namespace dyrtooltest {

// A palette of distinct colours: entry i is (i, 15 - i, i / 2).
inline dyrfile::Palette test_palette() {
  dyrfile::Palette p;
  for (int i = 0; i < 16; ++i)
    p[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(15 - i), static_cast<uint8_t>(i / 2)};
  return p;
}

// Header and record 1 of a 32x16 picture: plane 0 holds 0xF0 everywhere.
inline dyrfile::Writer small_file(uint8_t frame_count, uint16_t first_delay = 30,
                                  bool fixed_timing = false) {
  dyrfile::Writer w;
  w.header(32, 16, frame_count, fixed_timing);
  std::array<std::vector<uint8_t>, 4> planes;
  planes[0].assign(4 * 16, 0xF0);
  w.record(first_delay, 0).full_picture(0, 0, 31, 15, planes, test_palette());
  return w;
}

// A delta record that XORs value into plane 3 at offset.
inline void delta_at(dyrfile::Writer& w, uint16_t delay, uint16_t offset, uint8_t value) {
  dyrfile::DeltaBuilder d;
  d.run(offset, 1, {0, 0, 0, value});
  w.record(delay, 0).raw(d.finish());
}

// Six records: deltas, a text record, a palette change, a record that only
// waits.
inline dyrfile::Writer six_records(uint8_t frame_count = 6) {
  dyrfile::Writer w = small_file(frame_count);
  delta_at(w, 5, 1, 0x0F);
  w.record(0, dyr::RECORD_TEXT).text(0xFF, 0xFF, "Hi");
  dyrfile::Palette other = test_palette();
  other[1] = {15, 15, 0};
  dyrfile::DeltaBuilder d;
  d.run(2, 8, {0xAA, 0, 0, 0});
  w.record(7, dyr::RECORD_DELTA).raw(d.finish(&other));
  delta_at(w, 9, 81, 0x3C);
  w.record(4, 1);
  return w;
}

inline std::string save(const dyrfile::Writer& w, const std::string& name) {
  const std::string path = dyrtest::fixture_path(name);
  w.save(path);
  return path;
}

// An RGB frame of colour levels (0..15 a channel, shown as level x 17).
inline dyrtool::RgbImage level_image(int width, int height,
                                     const std::vector<std::array<uint8_t, 3>>& levels) {
  dyrtool::RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < levels.size(); ++i)
    for (int c = 0; c < 3; ++c) image.rgb[i * 3 + c] = static_cast<uint8_t>(levels[i][c] * 17);
  return image;
}

}  // namespace dyrtooltest
