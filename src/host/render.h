// The monitor picture: the simulated hardware state as a 640 x 400 RGB image,
// graphics through the palette with the text screen over it. The same code
// serves --dump-screen, the window and dyrtool.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc98/machine.h"

namespace host {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 400;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A palette level 0..15 as shown: N x 17.
constexpr uint8_t level_to_8bit(uint8_t level) {
  return static_cast<uint8_t>((level & 15) * 17);
}

// The graphics in the player's colour numbering: one colour number per pixel
// (planes read from the hardware, mapped back on the high-resolution machine)
// and the 16 palette entries as shown.
struct IndexedPicture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(SCREEN_WIDTH * SCREEN_HEIGHT);
  std::array<Rgb, 16> palette{};
};
void render_indexed(const pc98::Machine& machine, IndexedPicture& out);

// The whole monitor picture, 640 x 400 x 3 bytes, row by row. with_text draws
// the text screen (and its cursor when shown) over the graphics.
void render_monitor(const pc98::Machine& machine, std::vector<uint8_t>& rgb, bool with_text = true);

// The pixels the text screen sets over the graphics (the cursor's too, when
// shown), in the order they are drawn: a later one covers an earlier one.
// at is y x 640 + x; colour is the text colour number 0..7.
struct TextPixel {
  uint32_t at = 0;
  uint8_t colour = 0;
};
void render_text_pixels(const pc98::Machine& machine, std::vector<TextPixel>& out);

// The eight digital text colours.
Rgb text_colour(uint8_t colour);

}  // namespace host
