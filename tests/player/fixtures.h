// Small animation files for the player tests, built in code, and a way to
// play one in this process through the real back ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dyr_writer.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"

namespace fixtures {

// A palette whose entry i is (i, 15 - i, i / 2).
inline dyrfile::Palette test_palette(uint8_t shift = 0) {
  dyrfile::Palette p;
  for (int i = 0; i < 16; ++i)
    p[i] = dyrfile::Level3{static_cast<uint8_t>((i + shift) & 15),
                           static_cast<uint8_t>((15 - i) & 15), static_cast<uint8_t>(i / 2)};
  return p;
}

// The header and a full picture of the whole declared area, its plane bytes
// a pattern of the line, column and plane. The first record's delay is
// first_delay and its type byte first_type.
inline dyrfile::Writer animation(int16_t width, uint16_t height, uint8_t frame_count,
                                 uint16_t first_delay = 1, uint8_t first_type = 0,
                                 bool fixed_timing = false) {
  dyrfile::Writer w;
  w.header(width, height, frame_count, fixed_timing);
  w.record(first_delay, first_type);
  const uint16_t wl1 = static_cast<uint16_t>(width > 0 ? width - 1 : 0);
  const uint16_t hl1 = static_cast<uint16_t>(height > 0 ? height - 1 : 0);
  const size_t b = (wl1 >> 3) + 1;
  std::array<std::vector<uint8_t>, 4> planes;
  for (int p = 0; p < 4; ++p)
    for (size_t y = 0; y <= hl1; ++y)
      for (size_t x = 0; x < b; ++x)
        planes[p].push_back(static_cast<uint8_t>(y * 7 + x * 3 + p * 64 + 1));
  w.full_picture(0, 0, wl1, hl1, planes, test_palette());
  return w;
}

// A delta record that XORs value into plane 0 at one plane offset.
inline std::vector<uint8_t> xor_byte_at(uint16_t offset, uint8_t value) {
  dyrfile::DeltaBuilder d;
  d.run(offset, 8, {value, 0, 0, 0});
  return d.finish();
}

// A three-frame animation of a 64 x 16 picture: frame 2 XORs byte 5 of
// plane 0, frame 3 byte 6; 100 ms each.
inline std::vector<uint8_t> three_frames() {
  dyrfile::Writer w = animation(64, 16, 3, 10);
  w.record(10, 0).raw(xor_byte_at(5, 0x80));
  w.record(10, 0).raw(xor_byte_at(6, 0x40));
  return w.bytes;
}

constexpr size_t DUMP_PLANE_BYTES = 32000;

// Whether the state dump holds colour 0 in the top-left area of the planes.
inline bool area_clear(const std::vector<uint8_t>& dump, size_t width_bytes, size_t lines) {
  for (size_t p = 0; p < 4; ++p)
    for (size_t y = 0; y < lines; ++y)
      for (size_t x = 0; x < width_bytes; ++x)
        if (dump.at(p * DUMP_PLANE_BYTES + y * 80 + x) != 0) return false;
  return true;
}

// The result of one run of the player.
struct Played {
  int status = -1;
  std::string console;   // standard output, raw
  std::string warnings;  // standard error
  std::string trace;
  std::vector<uint8_t> dump;  // the state dump
};

struct RunSettings {
  pc98::Config config;
  std::vector<pc98::ScriptKey> script;
  std::vector<uint8_t> keys_pushed;  // in the keyboard buffer from the start
};

// Writes the file as ANIM.DYR in the fixture folder and plays it with
// run_playback ("DYRLOAD <folder>/ANIM <options>"), on a machine powered on
// afresh.
Played play(const std::vector<uint8_t>& file, const std::vector<std::string>& options,
            const RunSettings& settings = {});

// Timer counts handed to the timer services, in order, from a trace.
std::vector<int> timer_counts(const std::string& trace, bool hires = false);

}  // namespace fixtures
