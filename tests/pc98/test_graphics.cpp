// The graphics device through the bus: the high-resolution window and its
// registers, the analog palette ports, port 0404h, the CRT BIOS display
// state and the high-resolution graphics service with its parameter block.
#include <array>
#include <cstdio>

#include "machine_fixture.h"
#include "pc98/graphics.h"
#include "support/playback.h"

namespace pc98 {
namespace {

using namespace testing_support;
using Events = std::vector<std::string>;

class HiresWindowTest : public testing::Test {
 protected:
  void SetUp() override { fresh(config_of(MachineKind::hires)); }
  static constexpr FarPtr SELECT{layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF};
  static constexpr FarPtr FF82{layout::HIRES_WINDOW_SEG, layout::HIRES_FF82_OFF};
  static FarPtr window(uint16_t a) { return FarPtr{layout::HIRES_WINDOW_SEG, a}; }
};

struct WriteMaskCase {
  uint8_t select;
  std::array<uint8_t, 4> planes;  // hardware planes 0..3 after writing 5Ah over zeros
};

// Every plane whose bit is set in the low nibble gets the byte; the read
// bits play no part in writes.
TEST_F(HiresWindowTest, WritesGoToEverySelectedPlane) {
  const WriteMaskCase cases[] = {
      {0x01, {0x5A, 0, 0, 0}},    {0x02, {0, 0x5A, 0, 0}},          {0x08, {0, 0, 0, 0x5A}},
      {0x05, {0x5A, 0, 0x5A, 0}}, {0x0F, {0x5A, 0x5A, 0x5A, 0x5A}}, {0xC0, {0, 0, 0, 0}},
      {0xF4, {0, 0, 0x5A, 0}},
  };
  const uint16_t a = 80 * 399 + 79;
  for (const WriteMaskCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "select " << int{c.select});
    fresh(config_of(MachineKind::hires));
    Machine& m = dyrtest::machine();
    m.poke(SELECT, c.select);
    m.poke(window(a), 0x5A);
    for (int n = 0; n < 4; ++n)
      EXPECT_EQ(m.graphics().hires_plane_byte(n, a), c.planes[n]) << "plane " << n;
    EXPECT_EQ(m.read8(window(a).linear()), m.peek(window(a)));
  }
}

// Reads see hardware plane n = bits 7-6, whatever the write mask says.
TEST_F(HiresWindowTest, ReadsSeeTheSelectedPlane) {
  Machine& m = dyrtest::machine();
  for (uint8_t n = 0; n < 4; ++n) {
    m.poke(SELECT, static_cast<uint8_t>(1 << n));
    m.poke(window(0x7FFF), static_cast<uint8_t>(0x10 + n));
  }
  for (uint8_t n = 0; n < 4; ++n) {
    m.poke(SELECT, static_cast<uint8_t>(n << 6 | 0x0F));
    EXPECT_EQ(m.peek(window(0x7FFF)), 0x10 + n);
    EXPECT_EQ(m.graphics().hires_select(), n << 6 | 0x0F);
    EXPECT_EQ(m.peek(SELECT), n << 6 | 0x0F);
  }
  // Past the window, segment C000h is memory again.
  m.poke(window(0x8000), 0x99);
  EXPECT_EQ(m.peek(window(0x8000)), 0x99);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(m.graphics().hires_plane_byte(n, 0), 0);
}

TEST_F(HiresWindowTest, RegisterWritesAreTracedAndKept) {
  Machine& m = dyrtest::machine();
  m.poke(FF82, 0x67);
  m.poke(SELECT, 0x02);
  m.poke(window(0), 0xAA);  // a plane access: not traced
  EXPECT_EQ(events(), (Events{"poke C000:FF82 67", "poke C000:FF81 02"}));
  EXPECT_EQ(m.peek(FF82), 0x67);
  EXPECT_EQ(m.graphics().hires_plane_byte(1, 0), 0xAA);
}

// On the standard machine C000h is plain memory and nothing is traced.
TEST(StandardMachineWindow, IsMemory) {
  Machine& m = fresh(config_of(MachineKind::standard));
  m.poke(FarPtr{0xC000, 0xFF81}, 0x02);
  m.poke(FarPtr{0xC000, 0x0000}, 0xAA);
  EXPECT_EQ(m.peek(FarPtr{0xC000, 0x0000}), 0xAA);
  EXPECT_EQ(m.graphics().hires_plane_byte(1, 0), 0);
  EXPECT_EQ(events(), Events{});
}

struct LevelCase {
  uint8_t written, kept;
};

// The hardware keeps four bits of a level: 16 is 0, not 15.
TEST(AnalogPalette, KeepsFourBitsOfEachLevel) {
  Machine& m = fresh(config_of(MachineKind::standard));
  const LevelCase cases[] = {{0, 0}, {15, 15}, {16, 0}, {0x1F, 15}, {0xA7, 7}};
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(int{c.written});
    m.out8(0xA8, 5);
    m.out8(0xAC, c.written);
    m.out8(0xAA, 1);
    m.out8(0xAE, c.written);
    const PaletteEntry e = m.graphics().palette(5);
    EXPECT_EQ((std::array<int, 3>{e.red, e.green, e.blue}),
              (std::array<int, 3>{c.kept, 1, c.kept}));
  }
  // The colour number selects the entry; other entries are untouched.
  m.out8(0xA8, 0x13);
  m.out8(0xAA, 9);
  EXPECT_EQ(m.graphics().palette(3).green, 9);
  EXPECT_EQ(m.graphics().palette(5).green, 1);
  EXPECT_EQ(m.graphics().palette(4).green, 0);
}

TEST_F(HiresWindowTest, Port0404IsKept) {
  dyrtest::machine().out8(0x0404, 0x5C);
  EXPECT_EQ(dyrtest::machine().graphics().port_0404(), 0x5C);
}

TEST(CrtBios, StartsGraphicsAndKeepsTheMode) {
  Machine& m = fresh(config_of(MachineKind::standard));
  EXPECT_FALSE(m.graphics().started());
  Regs start{};
  start.set_ah(0x40);
  m.int86(0x18, start);
  EXPECT_TRUE(m.graphics().started());
  Regs mode{};
  mode.set_ah(0x42);
  mode.set_ch(0xC0);
  m.int86(0x18, mode);
  EXPECT_EQ(m.graphics().crt_mode_ch(), 0xC0);
}

TEST(HiresGraphics, F8AnswersTheConfiguredAlAndF9KeepsIt) {
  for (uint8_t answer : {uint8_t{1}, uint8_t{0}, uint8_t{0xFF}}) {
    Config config = config_of(MachineKind::hires);
    config.hires_f8_al = answer;
    Machine& m = fresh(config);
    Regs query{};
    query.set_ah(0xF8);
    m.int86(0x92, query);
    EXPECT_EQ(query.al(), answer);
    Regs set{};
    set.set_ah(0xF9);
    set.set_al(0xFF);
    m.int86(0x92, set);
    EXPECT_EQ(set.ax, 0xF9FF);
  }
}

struct PaletteBlockCase {
  std::vector<uint8_t> block;
  int colour;  // the entry that changes
  PaletteEntry entry;
};

// AH=83h reads the 8 bytes at DS:DI from memory (so a block built there by
// the caller is what counts), traces them, and sets the entry by the low
// four bits of the colour word.
TEST(HiresGraphics, PaletteServiceReadsItsBlock) {
  const PaletteBlockCase cases[] = {
      {{0x06, 0x00, 0x04, 0x00, 0xA5, 0xF0, 0x80, 0x00}, 4, {0xF0, 0x80, 0x00}},
      {{0x06, 0x00, 0x0F, 0x00, 0x00, 0x10, 0x20, 0x30}, 15, {0x10, 0x20, 0x30}},
      {{0x06, 0x00, 0x13, 0x01, 0x00, 0x40, 0x50, 0x60}, 3, {0x40, 0x50, 0x60}},
  };
  for (const PaletteBlockCase& c : cases) {
    SCOPED_TRACE(c.colour);
    Machine& m = fresh(config_of(MachineKind::hires));
    put_block(c.block);
    Regs r = block_call(0x83);
    m.int86(0x92, r);
    const Events ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].substr(0, 14), "int 92 AX=8300");
    char expected[64];
    std::snprintf(expected, sizeof expected, "block %02X %02X %02X %02X %02X %02X %02X %02X",
                  c.block[0], c.block[1], c.block[2], c.block[3], c.block[4], c.block[5],
                  c.block[6], c.block[7]);
    EXPECT_EQ(ev[1], expected);
    for (int colour = 0; colour < 16; ++colour) {
      const PaletteEntry e = m.graphics().hires_palette(colour);
      const PaletteEntry want = colour == c.colour ? c.entry : PaletteEntry{};
      EXPECT_EQ((std::array<int, 3>{e.red, e.green, e.blue}),
                (std::array<int, 3>{want.red, want.green, want.blue}))
          << "colour " << colour;
    }
  }
}

}  // namespace
}  // namespace pc98
