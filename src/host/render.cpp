// The monitor picture, sampled from the simulated hardware as a monitor
// does. It runs on the window thread while the player writes, so it reads the
// machine only through its race-free accessors and keeps nothing between calls.
#include "host/render.h"

#include <algorithm>

#include "display/hires.h"
#include "host/font.h"
#include "pc98/text_screen.h"

namespace host {

namespace {

constexpr int PLANE_BYTES = SCREEN_WIDTH / 8 * SCREEN_HEIGHT;
constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;

// Standard machine: the segment of the plane that holds each colour bit.
constexpr uint16_t STANDARD_PLANE_SEG[4] = {
    pc98::layout::STD_PLANE_BLUE_SEG, pc98::layout::STD_PLANE_RED_SEG,
    pc98::layout::STD_PLANE_GREEN_SEG, pc98::layout::STD_PLANE_INTENSITY_SEG};

// High-resolution machine: hardware plane n holds bit n of the hardware
// colour number; the colour map takes the player's colour numbers there.
struct HiresInverse {
  uint8_t colour[16] = {};
  HiresInverse() {
    for (int c = 0; c < 16; ++c) colour[dyr::hires_colour_map[c] & 15] = static_cast<uint8_t>(c);
  }
};

void planes_standard(const pc98::Machine& machine, IndexedPicture& out) {
  for (int i = 0; i < PLANE_BYTES; ++i) {
    uint8_t bytes[4];
    for (int bit = 0; bit < 4; ++bit) {
      bytes[bit] = machine.read8((uint32_t{STANDARD_PLANE_SEG[bit]} << 4) + i);
    }
    uint8_t* pixel = &out.pixels[i * 8];
    for (int x = 0; x < 8; ++x) {
      const int shift = 7 - x;
      pixel[x] =
          static_cast<uint8_t>(((bytes[0] >> shift) & 1) | ((bytes[1] >> shift) & 1) << 1 |
                               ((bytes[2] >> shift) & 1) << 2 | ((bytes[3] >> shift) & 1) << 3);
    }
  }
  for (int c = 0; c < 16; ++c) {
    const pc98::PaletteEntry e = machine.analog_palette(c);
    out.palette[c] = Rgb{level_to_8bit(e.red), level_to_8bit(e.green), level_to_8bit(e.blue)};
  }
}

void planes_hires(const pc98::Machine& machine, IndexedPicture& out) {
  static const HiresInverse inverse;
  for (int i = 0; i < PLANE_BYTES; ++i) {
    uint8_t bytes[4];
    for (int n = 0; n < 4; ++n) bytes[n] = machine.hires_plane_byte(n, static_cast<uint32_t>(i));
    uint8_t* pixel = &out.pixels[i * 8];
    for (int x = 0; x < 8; ++x) {
      const int shift = 7 - x;
      const int hw = ((bytes[0] >> shift) & 1) | ((bytes[1] >> shift) & 1) << 1 |
                     ((bytes[2] >> shift) & 1) << 2 | ((bytes[3] >> shift) & 1) << 3;
      pixel[x] = inverse.colour[hw];
    }
  }
  // The service was given level x 16; the monitor shows the level.
  for (int c = 0; c < 16; ++c) {
    const pc98::PaletteEntry e = machine.hires_palette(dyr::hires_colour_map[c]);
    out.palette[c] =
        Rgb{level_to_8bit(e.red >> 4), level_to_8bit(e.green >> 4), level_to_8bit(e.blue >> 4)};
  }
}

void put_pixel(std::vector<uint8_t>& rgb, int x, int y, Rgb colour) {
  uint8_t* p = &rgb[(static_cast<size_t>(y) * SCREEN_WIDTH + x) * 3];
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

// One line of the cell's glyph, 8 pixels, most significant bit leftmost.
uint8_t glyph_line(const pc98::TextCell& cell, int line) {
  if (cell.part == pc98::CellPart::single) {
    if (cell.code == 0) return 0;
    const uint8_t* g = glyph_single(static_cast<uint8_t>(cell.code));
    return g ? g[line] : 0;
  }
  const uint8_t* g = glyph_double(cell.code);
  if (!g) return 0;
  return g[line * 2 + (cell.part == pc98::CellPart::right ? 1 : 0)];
}

// Text pixels that are set cover the graphics; unset ones let it through. A
// reverse cell sets what the glyph leaves unset.
void draw_text(const pc98::Machine& machine, std::vector<uint8_t>& rgb) {
  const pc98::TextSnapshot text = machine.text().snapshot();
  for (int row = 0; row < pc98::TEXT_ROWS; ++row) {
    for (int column = 0; column < pc98::TEXT_COLUMNS; ++column) {
      const pc98::TextCell& cell = text.cells[row][column];
      const Rgb colour = text_colour(cell.attr.colour);
      for (int line = 0; line < CELL_HEIGHT; ++line) {
        uint8_t bits = glyph_line(cell, line);
        if (cell.attr.reverse) bits = static_cast<uint8_t>(~bits);
        for (int x = 0; bits != 0 && x < CELL_WIDTH; ++x) {
          if (bits & (0x80 >> x)) {
            put_pixel(rgb, column * CELL_WIDTH + x, row * CELL_HEIGHT + line, colour);
          }
        }
      }
    }
  }
  if (text.cursor_visible && text.cursor_row >= 0 && text.cursor_row < pc98::TEXT_ROWS) {
    const int column = std::clamp(text.cursor_column, 0, pc98::TEXT_COLUMNS - 1);
    const Rgb colour = text_colour(text.cells[text.cursor_row][column].attr.colour);
    for (int line = CELL_HEIGHT - 2; line < CELL_HEIGHT; ++line) {
      for (int x = 0; x < CELL_WIDTH; ++x) {
        put_pixel(rgb, column * CELL_WIDTH + x, text.cursor_row * CELL_HEIGHT + line, colour);
      }
    }
  }
}

}  // namespace

void render_indexed(const pc98::Machine& machine, IndexedPicture& out) {
  out.pixels.resize(SCREEN_WIDTH * SCREEN_HEIGHT);
  if (pc98::is_hires(machine.kind())) {
    planes_hires(machine, out);
  } else {
    planes_standard(machine, out);
  }
}

void render_monitor(const pc98::Machine& machine, std::vector<uint8_t>& rgb, bool with_text) {
  IndexedPicture picture;
  render_indexed(machine, picture);
  rgb.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const Rgb c = picture.palette[picture.pixels[i]];
    rgb[i * 3] = c.r;
    rgb[i * 3 + 1] = c.g;
    rgb[i * 3 + 2] = c.b;
  }
  if (with_text) draw_text(machine, rgb);
}

// Bit 0 blue, bit 1 red, bit 2 green.
Rgb text_colour(uint8_t colour) {
  return Rgb{static_cast<uint8_t>(colour & 2 ? 255 : 0), static_cast<uint8_t>(colour & 4 ? 255 : 0),
             static_cast<uint8_t>(colour & 1 ? 255 : 0)};
}

}  // namespace host
