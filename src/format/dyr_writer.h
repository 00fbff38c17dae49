// Builds DYR files in memory: the header and each kind of frame record, byte
// for byte. Used by the demo generator, the encoder and the tests' fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/dyr_format.h"

namespace dyrfile {

struct Level3 {
  uint8_t red = 0, green = 0, blue = 0;  // 0..15 each
};
using Palette = std::array<Level3, 16>;

class Writer {
 public:
  std::vector<uint8_t> bytes;

  // The header (format/dyr_format.h). width is in pixels (signed), height in
  // lines; magic is written as its first MAGIC_BYTES bytes.
  Writer& header(int16_t width, uint16_t height, uint8_t frame_count, bool fixed_timing = false,
                 const char* magic = dyr::MAGIC_DYR06) {
    for (size_t i = 0; i < dyr::MAGIC_BYTES; ++i) bytes.push_back(static_cast<uint8_t>(magic[i]));
    for (size_t i = 0; i < dyr::MARK_BYTES; ++i)
      bytes.push_back(fixed_timing ? dyr::FIXED_TIMING_MARK[i] : 0);
    bytes.insert(bytes.end(), dyr::UNUSED_BYTES, 0);
    word(static_cast<uint16_t>(width));
    word(height);
    byte(frame_count);
    return *this;
  }

  // The record framing: delay word and type byte.
  Writer& record(uint16_t delay, uint8_t type) {
    word(delay);
    byte(type);
    return *this;
  }

  // A full-picture payload. planes[p] holds, line by line, the rectangle's
  // bytes for plane p (B bytes per line, L lines); they are written in the
  // file's plane order 0, 2, 1, 3 per line.
  Writer& full_picture(uint16_t left_edge, uint16_t top_line, uint16_t width_less_one,
                       uint16_t height_less_one, const std::array<std::vector<uint8_t>, 4>& planes,
                       const Palette& palette, uint16_t ignored = 0) {
    word(left_edge);
    word(top_line);
    word(width_less_one);
    word(height_less_one);
    const size_t b = (width_less_one >> 3) + 1;
    const size_t lines = size_t{height_less_one} + 1;
    for (size_t y = 0; y < lines; ++y)
      for (int p : dyr::PICTURE_PLANE_ORDER)
        for (size_t x = 0; x < b; ++x) {
          const size_t i = y * b + x;
          byte(i < planes[p].size() ? planes[p][i] : 0);
        }
    word(ignored);
    palette_block(palette);
    return *this;
  }

  Writer& palette_block(const Palette& palette) {
    for (const Level3& e : palette) {
      byte(e.red);
      byte(e.green);
      byte(e.blue);
    }
    return *this;
  }

  // A text payload: ignored byte, column, row, then the text and its 0 byte
  // (no 0 byte when terminate is false).
  Writer& text(uint8_t column, uint8_t row, const std::string& text, bool terminate = true) {
    byte(0);
    byte(column);
    byte(row);
    for (char c : text) byte(static_cast<uint8_t>(c));
    if (terminate) byte(0);
    return *this;
  }

  Writer& byte(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Writer& word(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Writer& raw(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }

  bool save(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }
};

// A delta run list, built run by run: the advance is encoded in its shortest
// form (1..14 in the control byte, else one operand byte, else a word).
class DeltaBuilder {
 public:
  std::vector<uint8_t> bytes;

  // Moves the position by advance (0 allowed: the 0x0? 0x00 form) and XORs
  // values[p] into each plane whose bit (8 >> p) is set in mask.
  DeltaBuilder& run(uint16_t advance, uint8_t mask, const std::array<uint8_t, 4>& values) {
    mask &= 15;
    if (mask == 0 && advance == 0) return *this;  // nothing to do
    if (advance >= 1 && advance <= 14) {
      bytes.push_back(static_cast<uint8_t>(advance << 4 | mask));
    } else if (advance <= 255 && mask != 0) {  // 0x00 would end the list
      bytes.push_back(mask);
      bytes.push_back(static_cast<uint8_t>(advance));
    } else {
      bytes.push_back(static_cast<uint8_t>(0xF0 | mask));
      bytes.push_back(static_cast<uint8_t>(advance));
      bytes.push_back(static_cast<uint8_t>(advance >> 8));
    }
    for (int p = 0; p < 4; ++p)
      if (mask & (8 >> p)) bytes.push_back(values[p]);
    return *this;
  }
  // Ends the run list; with a palette, the flag 0xFF and the block follow.
  std::vector<uint8_t> finish(const Palette* palette = nullptr, uint8_t flag_without = 0) const {
    std::vector<uint8_t> out = bytes;
    out.push_back(0);
    if (palette) {
      out.push_back(0xFF);
      for (const Level3& e : *palette) {
        out.push_back(e.red);
        out.push_back(e.green);
        out.push_back(e.blue);
      }
    } else {
      out.push_back(flag_without);
    }
    return out;
  }
};

}  // namespace dyrfile
