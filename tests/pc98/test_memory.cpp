// The address space and the I/O ports: segment arithmetic and the 1 MiB wrap,
// the reset jump of each kind, the standard planes, the high-resolution
// window and its registers, and the palette and mode ports.
#include <array>

#include "machine_fixture.h"

namespace pc98 {
namespace {

using namespace testing_support;
using Events = std::vector<std::string>;

class MemoryTest : public testing::Test {
 protected:
  void SetUp() override { fresh(config_of(MachineKind::standard)); }
};

struct Alias {
  FarPtr a, b;  // two names of one byte
  uint32_t linear;
};

// A machine that forgot the 1 MiB wrap would put FFFF:0010 at 100000h, past
// memory, instead of on address 0.
TEST_F(MemoryTest, SegmentArithmeticAndTheWrap) {
  const Alias cases[] = {
      {{0x1234, 0x5678}, {0x179B, 0x0008}, 0x179B8},
      {{0xFFFF, 0x0010}, {0x0000, 0x0000}, 0x00000},
      {{0xFFFF, 0xFFFF}, {0x0FFE, 0x000F}, 0x0FFEF},
      {{0xA800, 0x7D00}, {0xAFD0, 0x0000}, 0xAFD00},
  };
  Machine& m = machine();
  uint8_t value = 0x11;
  for (const Alias& c : cases) {
    SCOPED_TRACE(c.linear);
    EXPECT_EQ(c.a.linear(), c.linear);
    EXPECT_EQ(c.a.normalised(), FarPtr::from_linear(c.linear));
    m.poke(c.a, value);
    EXPECT_EQ(m.peek(c.b), value);
    EXPECT_EQ(m.read8(c.linear + MEMORY_BYTES), value);  // linear addresses wrap too
    value = static_cast<uint8_t>(value + 0x11);
  }
}

TEST_F(MemoryTest, WordsWrapInTheirSegmentAndBlocksAtOneMiB) {
  Machine& m = machine();
  m.poke16(FarPtr{0x2000, 0xFFFF}, 0xBEEF);
  EXPECT_EQ(m.peek(FarPtr{0x2000, 0xFFFF}), 0xEF);
  EXPECT_EQ(m.peek(FarPtr{0x2000, 0x0000}), 0xBE);  // not 2000:10000
  EXPECT_EQ(m.peek(FarPtr{0x3000, 0x0000}), 0x00);
  EXPECT_EQ(m.peek16(FarPtr{0x2000, 0xFFFF}), 0xBEEF);

  const uint8_t bytes[4] = {1, 2, 3, 4};
  m.write_block(FarPtr::from_linear(MEMORY_BYTES - 2), bytes, 4);
  EXPECT_EQ(m.read8(MEMORY_MASK), 2);
  EXPECT_EQ(m.read8(0), 3);
  uint8_t back[4] = {};
  m.read_block(FarPtr{0xFFFF, 0x000E}, back, 4);
  EXPECT_EQ((std::array<uint8_t, 4>{back[0], back[1], back[2], back[3]}),
            (std::array<uint8_t, 4>{1, 2, 3, 4}));
}

TEST_F(MemoryTest, PowerOnZeroesMemory) {
  machine().poke(FarPtr{0x9000, 0x1234}, 0x77);
  machine().poke(FarPtr{layout::STD_PLANE_BLUE_SEG, 0}, 0x77);
  fresh(config_of(MachineKind::standard));
  EXPECT_EQ(machine().peek(FarPtr{0x9000, 0x1234}), 0);
  EXPECT_EQ(machine().peek(FarPtr{layout::STD_PLANE_BLUE_SEG, 0}), 0);
}

struct ResetCase {
  MachineKind kind;
  uint16_t segment;
};

TEST_F(MemoryTest, ResetJumpNamesTheKind) {
  const ResetCase cases[] = {{MachineKind::standard, 0xFD80},
                             {MachineKind::standard_f8f0, 0xF8F0},
                             {MachineKind::hires, 0xFC00},
                             {MachineKind::other, 0x0000}};
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.segment);
    Machine& m = fresh(config_of(c.kind));
    EXPECT_EQ(reset_segment(c.kind), c.segment);
    EXPECT_EQ(m.peek(FarPtr{0xFFFF, 0}), 0xEA);  // JMP FAR 0000:seg
    EXPECT_EQ(m.peek16(FarPtr{0xFFFF, 1}), 0x0000);
    EXPECT_EQ(m.peek16(FarPtr{0xFFFF, 3}), c.segment);
  }
}

// The standard planes are plain memory: every shown byte keeps what is
// written, and plane accesses are not traced.
TEST_F(MemoryTest, StandardPlanesAreMemory) {
  Machine& m = machine();
  const uint16_t segs[] = {layout::STD_PLANE_BLUE_SEG, layout::STD_PLANE_RED_SEG,
                           layout::STD_PLANE_GREEN_SEG, layout::STD_PLANE_INTENSITY_SEG};
  for (uint16_t seg : segs) {
    const FarPtr last{seg, static_cast<uint16_t>(layout::PLANE_SHOWN_BYTES - 1)};
    m.poke(FarPtr{seg, 0}, 0x81);
    m.poke(last, static_cast<uint8_t>(m.peek(last) ^ 0xFF));
    EXPECT_EQ(m.peek(FarPtr{seg, 0}), 0x81);
    EXPECT_EQ(m.peek(last), 0xFF);
  }
  EXPECT_EQ(events(), Events{});
}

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
    Machine& m = machine();
    m.poke(SELECT, c.select);
    m.poke(window(a), 0x5A);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(m.hires_plane_byte(n, a), c.planes[n]) << "plane " << n;
    EXPECT_EQ(m.read8(window(a).linear()), m.peek(window(a)));
  }
}

// Reads see hardware plane n = bits 7-6, whatever the write mask says.
TEST_F(HiresWindowTest, ReadsSeeTheSelectedPlane) {
  Machine& m = machine();
  for (uint8_t n = 0; n < 4; ++n) {
    m.poke(SELECT, static_cast<uint8_t>(1 << n));
    m.poke(window(0x7FFF), static_cast<uint8_t>(0x10 + n));
  }
  for (uint8_t n = 0; n < 4; ++n) {
    m.poke(SELECT, static_cast<uint8_t>(n << 6 | 0x0F));
    EXPECT_EQ(m.peek(window(0x7FFF)), 0x10 + n);
    EXPECT_EQ(m.hires_select(), n << 6 | 0x0F);
    EXPECT_EQ(m.peek(SELECT), n << 6 | 0x0F);
  }
  // Past the window, segment C000h is memory again.
  m.poke(window(0x8000), 0x99);
  EXPECT_EQ(m.peek(window(0x8000)), 0x99);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(m.hires_plane_byte(n, 0), 0);
}

TEST_F(HiresWindowTest, RegisterWritesAreTracedAndKept) {
  Machine& m = machine();
  m.poke(FF82, 0x67);
  m.poke(SELECT, 0x02);
  m.poke(window(0), 0xAA);  // a plane access: not traced
  EXPECT_EQ(events(), (Events{"poke C000:FF82 67", "poke C000:FF81 02"}));
  EXPECT_EQ(m.peek(FF82), 0x67);
  EXPECT_EQ(m.hires_plane_byte(1, 0), 0xAA);
}

// On the standard machine C000h is plain memory and nothing is traced.
TEST(StandardMachineWindow, IsMemory) {
  Machine& m = fresh(config_of(MachineKind::standard));
  m.poke(FarPtr{0xC000, 0xFF81}, 0x02);
  m.poke(FarPtr{0xC000, 0x0000}, 0xAA);
  EXPECT_EQ(m.peek(FarPtr{0xC000, 0x0000}), 0xAA);
  EXPECT_EQ(m.hires_plane_byte(1, 0), 0);
  EXPECT_EQ(events(), Events{});
}

struct LevelCase {
  uint8_t written, kept;
};

// The hardware keeps four bits of a level: 16 is 0, not 15.
TEST_F(MemoryTest, PaletteKeepsFourBitsOfEachLevel) {
  Machine& m = machine();
  const LevelCase cases[] = {{0, 0}, {15, 15}, {16, 0}, {0x1F, 15}, {0xA7, 7}};
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(int{c.written});
    m.out8(0xA8, 5);
    m.out8(0xAC, c.written);
    m.out8(0xAA, 1);
    m.out8(0xAE, c.written);
    const PaletteEntry e = m.analog_palette(5);
    EXPECT_EQ((std::array<int, 3>{e.red, e.green, e.blue}),
              (std::array<int, 3>{c.kept, 1, c.kept}));
  }
  // The colour number selects the entry; other entries are untouched.
  m.out8(0xA8, 0x13);
  m.out8(0xAA, 9);
  EXPECT_EQ(m.analog_palette(3).green, 9);
  EXPECT_EQ(m.analog_palette(5).green, 1);
  EXPECT_EQ(m.analog_palette(4).green, 0);
}

TEST_F(MemoryTest, EveryPortWriteIsTraced) {
  Machine& m = machine();
  m.out8(0xA8, 0x05);
  m.out8(0x6A, 0x01);
  m.out8(0x0404, 0x00);
  m.out8(0x1234, 0xFF);  // no device: traced all the same
  EXPECT_EQ(events(), (Events{"out 00A8 05", "out 006A 01", "out 0404 00", "out 1234 FF"}));
  EXPECT_EQ(m.display_mode_6a(), 0x01);
  EXPECT_EQ(m.in8(0x1234), 0xFF);
}

TEST_F(HiresWindowTest, Port0404IsKept) {
  machine().out8(0x0404, 0x5C);
  EXPECT_EQ(machine().port_0404(), 0x5C);
}

}  // namespace
}  // namespace pc98
