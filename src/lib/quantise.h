// Sixteen colours of four-bit levels for a run of frames.
//
// When every frame holds at most 16 distinct colours (taken to the nearest
// level), no colour is lost: frames share one palette for as long as their
// colours together fit, and a new palette keeps every colour that stays at
// its index, so that only pixels of colours that really change differ
// between frames. Otherwise libimagequant makes one palette for all frames
// from their joint histogram (posterised to four bits a channel), its
// darkest colour as colour 0, and every frame is mapped onto it, without
// dithering unless asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dyr/dyr.hpp"
#include "format/dyr_writer.h"

namespace dyr::lib {

using dyr::RgbImage;

struct QuantisedFrame {
  std::vector<uint8_t> colours;  // one colour number per pixel
  size_t palette = 0;            // index into Quantised::palettes
};

struct Quantised {
  int width = 0;
  int height = 0;
  bool exact = false;  // no colour was lost
  std::vector<dyrfile::Palette> palettes;
  std::vector<QuantisedFrame> frames;
};

// Whether two images of one size show the same colour at every pixel once
// each channel is taken to its four-bit level: frames that the exact
// quantisation cannot tell apart, so that they become one record.
bool same_levels(const RgbImage& a, const RgbImage& b);

// All images must have the same size.
bool quantise(const std::vector<const RgbImage*>& images, bool dither, Quantised& out,
              std::string& error);

}  // namespace dyr::lib
