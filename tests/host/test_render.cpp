// The monitor picture: colour numbers from the planes of either machine, the
// palette as shown, and the text screen over the graphics in its own colours.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display/backend_fixture.h"
#include "host/font.h"
#include "host/render.h"
#include "pc98/text_screen.h"
#include "support/playback.h"

namespace {

using dyr_test::started_machine;
using host::Rgb;

Rgb pixel(const std::vector<uint8_t>& rgb, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * host::SCREEN_WIDTH + x) * 3;
  return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

void console(const char* text) {
  dos::console_write(dyrtest::pb().dos, text);
}

TEST(Levels, SixteenLevelsAsShown) {
  const uint8_t shown[16] = {0,   17,  34,  51,  68,  85,  102, 119,
                             136, 153, 170, 187, 204, 221, 238, 255};
  for (uint8_t level = 0; level < 16; ++level) {
    EXPECT_EQ(host::level_to_8bit(level), shown[level]) << "level " << int{level};
  }
}

TEST(TextColours, PC98DigitalColours) {
  // bit 0 blue, bit 1 red, bit 2 green
  const Rgb expected[8] = {{0, 0, 0},   {0, 0, 255},   {255, 0, 0},   {255, 0, 255},
                           {0, 255, 0}, {0, 255, 255}, {255, 255, 0}, {255, 255, 255}};
  for (uint8_t c = 0; c < 8; ++c) EXPECT_EQ(host::text_colour(c), expected[c]) << int{c};
}

class RenderBoth : public testing::TestWithParam<pc98::MachineKind> {
 protected:
  void SetUp() override { started_machine(GetParam()); }
};

// Most significant bit leftmost; plane 0 gives 8, plane 3 gives 1.
TEST_P(RenderBoth, ColourNumbersFromThePlanes) {
  dyr::put_plane_byte(dyrtest::pb(), 0, 0, 0x81);
  dyr::put_plane_byte(dyrtest::pb(), 1, 0, 0x41);
  dyr::put_plane_byte(dyrtest::pb(), 2, 0, 0x21);
  dyr::put_plane_byte(dyrtest::pb(), 3, 0, 0x11);
  dyr::put_plane_byte(dyrtest::pb(), 2, 31999, 0x01);  // the last pixel of the screen
  dyr::put_plane_byte(dyrtest::pb(), 3, 80, 0x80);     // the first pixel of line 1
  host::IndexedPicture picture;
  host::render_indexed(dyrtest::pb().machine, picture);
  const uint8_t first_line[9] = {8, 4, 2, 1, 0, 0, 0, 15, 0};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(picture.pixels[x], first_line[x]) << "x " << x;
  EXPECT_EQ(picture.pixels[640], 1);
  EXPECT_EQ(picture.pixels[640 * 400 - 1], 2);
  EXPECT_EQ(picture.pixels[640 * 400 - 2], 0);
}

// Every level of every channel reaches the picture as level x 17, in the
// player's colour order.
TEST_P(RenderBoth, PaletteAsShown) {
  for (uint8_t i = 0; i < 16; ++i) {
    dyr::set_palette_entry(dyrtest::pb(), i,
                           {i, static_cast<uint8_t>(15 - i), static_cast<uint8_t>((i * 7) & 15)});
  }
  host::IndexedPicture picture;
  host::render_indexed(dyrtest::pb().machine, picture);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(picture.palette[i],
              (Rgb{static_cast<uint8_t>(i * 17), static_cast<uint8_t>((15 - i) * 17),
                   static_cast<uint8_t>(((i * 7) & 15) * 17)}))
        << "entry " << i;
  }
}

// A set text pixel covers the graphics in the text colour, whatever the
// graphics palette; an unset one shows the graphics.
TEST_P(RenderBoth, TextOverGraphicsInItsOwnColours) {
  const uint8_t* glyph = host::glyph_single('A');
  if (glyph == nullptr) GTEST_SKIP() << "no font yet";
  for (uint16_t line = 0; line < 16; ++line) dyr::put_plane_byte(dyrtest::pb(), 3, line * 80, 0xFF);
  dyr::set_palette_entry(dyrtest::pb(), 1, {15, 0, 0});
  dyr::set_palette_entry(dyrtest::pb(), 7, {3, 3, 3});  // the graphics' 7 is not the text's white
  console("\033[>5h\033[1;1H\033[32mA");
  std::vector<uint8_t> rgb;
  host::render_monitor(dyrtest::pb().machine, rgb);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = glyph[y] & (0x80 >> x);
      EXPECT_EQ(pixel(rgb, x, y), set ? host::text_colour(4) : (Rgb{255, 0, 0}))
          << "x " << x << " y " << y;
    }
  }
  std::vector<uint8_t> graphics_only;
  host::render_monitor(dyrtest::pb().machine, graphics_only, false);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(graphics_only, x, 0), (Rgb{255, 0, 0}));
}

// A reverse cell is filled: the glyph's unset pixels take the text colour.
TEST_P(RenderBoth, ReverseCellIsFilled) {
  const uint8_t* glyph = host::glyph_single('A');
  if (glyph == nullptr) GTEST_SKIP() << "no font yet";
  console("\033[>5h\033[1;1H\033[7mA \033[0m");
  ASSERT_TRUE(dyrtest::pb().machine.text().snapshot().cells[0][0].attr.reverse);
  std::vector<uint8_t> rgb;
  host::render_monitor(dyrtest::pb().machine, rgb);
  const Rgb white = host::text_colour(7);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = glyph[y] & (0x80 >> x);
      EXPECT_EQ(pixel(rgb, x, y), set ? Rgb{} : white) << "x " << x << " y " << y;
      EXPECT_EQ(pixel(rgb, 8 + x, y), white);  // a reverse space
    }
  }
}

// The two cells of a double-byte character show the two halves of its glyph.
TEST_P(RenderBoth, DoubleByteCharacterSpansTwoCells) {
  const uint8_t* glyph = host::glyph_double(0x82A0);
  if (glyph == nullptr) GTEST_SKIP() << "no font yet";
  console("\033[>5h\033[1;1H\x82\xA0");
  std::vector<uint8_t> rgb;
  host::render_monitor(dyrtest::pb().machine, rgb);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool set = glyph[y * 2 + x / 8] & (0x80 >> (x % 8));
      EXPECT_EQ(pixel(rgb, x, y), set ? host::text_colour(7) : Rgb{}) << "x " << x << " y " << y;
    }
  }
}

// The cursor is an underline in its cell's bottom two lines, only when shown.
TEST_P(RenderBoth, CursorUnderlineWhenVisible) {
  console("\033[3;5H\033[>5l");
  std::vector<uint8_t> rgb;
  host::render_monitor(dyrtest::pb().machine, rgb);
  const int x0 = 4 * 8, y0 = 2 * 16;
  for (int x = x0; x < x0 + 8; ++x) {
    EXPECT_EQ(pixel(rgb, x, y0 + 13), Rgb{});
    EXPECT_EQ(pixel(rgb, x, y0 + 14), host::text_colour(7));
    EXPECT_EQ(pixel(rgb, x, y0 + 15), host::text_colour(7));
  }
  console("\033[>5h");
  host::render_monitor(dyrtest::pb().machine, rgb);
  for (int x = x0; x < x0 + 8; ++x) EXPECT_EQ(pixel(rgb, x, y0 + 15), Rgb{});
}

// Every pixel of a screen of mixed bytes, in both kinds of picture, against
// the planes read back byte by byte through the player's numbering and put
// together bit by bit: a wrong bit order, plane order or colour mapping, or
// a pixel lost at the screen's end, shows here.
TEST_P(RenderBoth, EveryPixelFromItsFourPlaneBits) {
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  std::vector<uint8_t> planes(4 * 32000);
  for (uint16_t plane = 0; plane < 4; ++plane) {
    for (uint16_t o = 0; o < 32000; ++o) {
      const uint8_t b = next();
      planes[plane * 32000 + o] = b;
      dyr::put_plane_byte(dyrtest::pb(), plane, o, b);
    }
  }
  for (uint8_t i = 0; i < 16; ++i) {
    dyr::set_palette_entry(dyrtest::pb(), i,
                           {static_cast<uint8_t>(i), static_cast<uint8_t>((i * 5) & 15),
                            static_cast<uint8_t>((i * 11) & 15)});
  }
  host::IndexedPicture picture;
  host::render_indexed(dyrtest::pb().machine, picture);
  std::vector<uint8_t> rgb;
  host::render_monitor(dyrtest::pb().machine, rgb, false);
  ASSERT_EQ(rgb.size(), 640u * 400 * 3);
  int wrong = 0;
  for (int p = 0; p < 640 * 400 && wrong < 10; ++p) {
    const int byte = p / 8, shift = 7 - p % 8;
    int colour = 0;
    for (int plane = 0; plane < 4; ++plane) {
      colour |= ((planes[plane * 32000 + byte] >> shift) & 1) << (3 - plane);  // plane 0: 8
    }
    const Rgb want = picture.palette[colour];
    if (picture.pixels[p] != colour || pixel(rgb, p % 640, p / 640) != want) {
      ADD_FAILURE() << "pixel " << p << ": colour " << int{picture.pixels[p]} << ", expected "
                    << colour;
      ++wrong;
    }
  }
}

// The window's way of sampling: a new sample only when the video generation
// has changed since the one taken before the last sample. While the player
// writes, and once it has stopped, one more refresh must give exactly what
// the hardware holds, even for writes made during a sample.
TEST_P(RenderBoth, SamplingByTheGenerationMissesNoWrite) {
  const pc98::Machine& m = dyrtest::pb().machine;
  std::atomic<bool> done{false};
  std::vector<uint8_t> shown;
  uint64_t sampled = 0;
  bool have = false;
  const auto refresh = [&] {
    const uint64_t generation = m.video_generation();
    if (!have || generation != sampled) {
      host::render_monitor(m, shown);
      sampled = generation;
      have = true;
    }
  };
  std::thread window([&] {
    while (!done.load()) refresh();
  });
  for (int round = 0; round < 40; ++round) {
    for (uint16_t o = static_cast<uint16_t>(round); o < 32000; o += 251) {
      dyr::put_plane_byte(dyrtest::pb(), static_cast<uint16_t>(o & 3), o,
                          static_cast<uint8_t>(round * 3 + 1));
    }
    dyr::set_palette_entry(dyrtest::pb(), static_cast<uint16_t>(round & 15),
                           {static_cast<uint8_t>(round & 15), 2, 3});
    if (round % 8 == 0) dos::console_write(dyrtest::pb().dos, "y");
  }
  done.store(true);
  window.join();
  refresh();
  std::vector<uint8_t> now;
  host::render_monitor(m, now);
  EXPECT_TRUE(shown == now);
}

// The window samples the hardware while the player writes it; under
// ThreadSanitizer this shows that the picture only uses race-free accessors.
TEST_P(RenderBoth, RendersWhileThePlayerWrites) {
  std::atomic<bool> done{false};
  std::thread window([&] {
    std::vector<uint8_t> rgb;
    while (!done.load()) host::render_monitor(dyrtest::pb().machine, rgb);
  });
  for (int round = 0; round < 20; ++round) {
    for (uint16_t o = 0; o < 32000; o += 97) {
      dyr::put_plane_byte(dyrtest::pb(), static_cast<uint16_t>(o & 3), o,
                          static_cast<uint8_t>(round));
    }
    dyr::set_palette_entry(dyrtest::pb(), static_cast<uint16_t>(round & 15), {1, 2, 3});
    dos::console_write(dyrtest::pb().dos, "x");
  }
  done.store(true);
  window.join();
  host::IndexedPicture picture;
  host::render_indexed(dyrtest::pb().machine, picture);
  EXPECT_EQ(picture.palette[3], (Rgb{17, 34, 51}));
}

INSTANTIATE_TEST_SUITE_P(Machines, RenderBoth,
                         testing::Values(pc98::MachineKind::standard, pc98::MachineKind::hires),
                         [](const testing::TestParamInfo<pc98::MachineKind>& info) {
                           return std::string(dyr_test::kind_name(info.param));
                         });

}  // namespace
