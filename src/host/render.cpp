// The monitor picture, sampled from the simulated hardware as a monitor
// does. It runs on the window thread while the player writes, so it reads the
// machine only through its race-free accessors and keeps nothing between calls.
#include "host/render.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "display/backend.h"
#include "host/font.h"
#include "pc98/graphics.h"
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
// colour number; the back end's numbering takes the player's colour numbers
// there.
struct HiresInverse {
  uint8_t colour[16] = {};
  HiresInverse() {
    const auto& hardware = dyr::hardware_colour_numbers(pc98::MachineKind::hires);
    for (int c = 0; c < 16; ++c) colour[hardware[c] & 15] = static_cast<uint8_t>(c);
  }
};

// Eight pixels from one plane byte, most significant bit leftmost: bits
// 8x..8x+7 of the entry are 1 where bit 7 - x of the plane byte is set, so
// shifted by the plane's colour bit and or-ed over the four planes, it gives
// the colour numbers of eight pixels at once, pixel x in bits 8x..8x+3.
using PixelBits = std::array<uint64_t, 256>;
constexpr PixelBits make_pixel_bits() {
  PixelBits table{};
  for (int b = 0; b < 256; ++b) {
    for (int x = 0; x < 8; ++x) {
      if (b & (0x80 >> x)) table[b] |= uint64_t{1} << (8 * x);
    }
  }
  return table;
}
constexpr PixelBits PIXEL_BITS = make_pixel_bits();

// The graphics as sampled at one moment: the four planes copied out of the
// machine at once (plane n holds bit n of the colour numbers in them), what
// those numbers are in the player's numbering, and the palette as shown by
// the player's numbers.
struct Graphics {
  std::array<std::array<uint8_t, PLANE_BYTES>, 4> planes;
  std::array<uint8_t, 16> player_colour;
  bool same_numbers = true;  // player_colour[c] is c
  std::array<Rgb, 16> palette;

  uint64_t eight_pixels(int i) const {
    return PIXEL_BITS[planes[0][i]] | PIXEL_BITS[planes[1][i]] << 1 |
           PIXEL_BITS[planes[2][i]] << 2 | PIXEL_BITS[planes[3][i]] << 3;
  }
};

void sample_graphics(const pc98::Machine& machine, Graphics& g) {
  if (pc98::is_hires(machine.kind())) {
    static const HiresInverse inverse;
    for (int n = 0; n < 4; ++n)
      machine.graphics().read_hires_plane(n, g.planes[n].data(), PLANE_BYTES);
    std::copy(std::begin(inverse.colour), std::end(inverse.colour), g.player_colour.begin());
    g.same_numbers = false;
    // The service was given level x 16; the monitor shows the level.
    for (int c = 0; c < 16; ++c) {
      const pc98::PaletteEntry e =
          machine.graphics().hires_palette(dyr::hardware_colour_numbers(machine.kind())[c]);
      g.palette[c] =
          Rgb{level_to_8bit(e.red >> 4), level_to_8bit(e.green >> 4), level_to_8bit(e.blue >> 4)};
    }
    return;
  }
  for (int bit = 0; bit < 4; ++bit) {
    machine.read_ram(uint32_t{STANDARD_PLANE_SEG[bit]} << 4, g.planes[bit].data(), PLANE_BYTES);
  }
  g.same_numbers = true;
  for (int c = 0; c < 16; ++c) {
    g.player_colour[c] = static_cast<uint8_t>(c);
    const pc98::PaletteEntry e = machine.graphics().palette(c);
    g.palette[c] = Rgb{level_to_8bit(e.red), level_to_8bit(e.green), level_to_8bit(e.blue)};
  }
}

void indexed_from(const Graphics& g, IndexedPicture& out) {
  out.pixels.resize(SCREEN_WIDTH * SCREEN_HEIGHT);
  uint8_t* pixel = out.pixels.data();
  for (int i = 0; i < PLANE_BYTES; ++i, pixel += 8) {
    const uint64_t eight = g.eight_pixels(i);
    if (g.same_numbers) {
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(pixel, &eight, sizeof eight);
      } else {
        for (int x = 0; x < 8; ++x) pixel[x] = static_cast<uint8_t>(eight >> (8 * x));
      }
    } else {
      for (int x = 0; x < 8; ++x) pixel[x] = g.player_colour[(eight >> (8 * x)) & 15];
    }
  }
  out.palette = g.palette;
}

void rgb_from(const Graphics& g, uint8_t* rgb) {
  // Each pixel is stored as four bytes, the fourth overwritten by the next
  // pixel; the screen's last pixel is stored as three.
  uint8_t shown[16][4] = {};
  for (int c = 0; c < 16; ++c) {
    const Rgb colour = g.palette[g.player_colour[c]];
    shown[c][0] = colour.r;
    shown[c][1] = colour.g;
    shown[c][2] = colour.b;
  }
  for (int i = 0; i < PLANE_BYTES; ++i) {
    const uint64_t eight = g.eight_pixels(i);
    const int last = i == PLANE_BYTES - 1 ? 7 : 8;
    for (int x = 0; x < last; ++x, rgb += 3) std::memcpy(rgb, shown[(eight >> (8 * x)) & 15], 4);
    if (last == 7) std::memcpy(rgb, shown[(eight >> 56) & 15], 3);
  }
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

}  // namespace

void render_indexed(const pc98::Machine& machine, IndexedPicture& out) {
  const auto graphics = std::make_unique<Graphics>();
  sample_graphics(machine, *graphics);
  indexed_from(*graphics, out);
}

void render_monitor(const pc98::Machine& machine, std::vector<uint8_t>& rgb, bool with_text) {
  const auto graphics = std::make_unique<Graphics>();
  sample_graphics(machine, *graphics);
  rgb.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
  rgb_from(*graphics, rgb.data());
  if (!with_text) return;
  std::vector<TextPixel> text;
  render_text_pixels(machine, text);
  for (const TextPixel& p : text) {
    const Rgb colour = text_colour(p.colour);
    uint8_t* at = &rgb[size_t{p.at} * 3];
    at[0] = colour.r;
    at[1] = colour.g;
    at[2] = colour.b;
  }
}

// Text pixels that are set cover the graphics; unset ones let it through. A
// reverse cell sets what the glyph leaves unset.
void render_text_pixels(const pc98::Machine& machine, std::vector<TextPixel>& out) {
  out.clear();
  const pc98::TextSnapshot text = machine.text().snapshot();
  auto put = [&](int x, int y, uint8_t colour) {
    out.push_back(TextPixel{static_cast<uint32_t>(y * SCREEN_WIDTH + x), colour});
  };
  for (int row = 0; row < pc98::TEXT_ROWS; ++row) {
    for (int column = 0; column < pc98::TEXT_COLUMNS; ++column) {
      const pc98::TextCell& cell = text.cells[row][column];
      if (cell.part == pc98::CellPart::single && cell.code == 0 && !cell.attr.reverse) continue;
      for (int line = 0; line < CELL_HEIGHT; ++line) {
        uint8_t bits = glyph_line(cell, line);
        if (cell.attr.reverse) bits = static_cast<uint8_t>(~bits);
        for (int x = 0; bits != 0 && x < CELL_WIDTH; ++x) {
          if (bits & (0x80 >> x))
            put(column * CELL_WIDTH + x, row * CELL_HEIGHT + line, cell.attr.colour);
        }
      }
    }
  }
  if (text.cursor_visible && text.cursor_row >= 0 && text.cursor_row < pc98::TEXT_ROWS) {
    const int column = std::clamp(text.cursor_column, 0, pc98::TEXT_COLUMNS - 1);
    const uint8_t colour = text.cells[text.cursor_row][column].attr.colour;
    for (int line = CELL_HEIGHT - 2; line < CELL_HEIGHT; ++line) {
      for (int x = 0; x < CELL_WIDTH; ++x)
        put(column * CELL_WIDTH + x, text.cursor_row * CELL_HEIGHT + line, colour);
    }
  }
}

// Bit 0 blue, bit 1 red, bit 2 green.
Rgb text_colour(uint8_t colour) {
  return Rgb{static_cast<uint8_t>(colour & 2 ? 255 : 0), static_cast<uint8_t>(colour & 4 ? 255 : 0),
             static_cast<uint8_t>(colour & 1 ? 255 : 0)};
}

}  // namespace host
