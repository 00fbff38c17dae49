// The address space and the I/O ports: segment arithmetic and the 1 MiB wrap,
// the reset jump of each kind, the standard planes, and the trace of every
// port write.
#include <array>

#include "machine_fixture.h"
#include "pc98/ems.h"
#include "pc98/graphics.h"
#include "support/playback.h"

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
  Machine& m = dyrtest::machine();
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
  Machine& m = dyrtest::machine();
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
  dyrtest::machine().poke(FarPtr{0x9000, 0x1234}, 0x77);
  dyrtest::machine().poke(FarPtr{layout::STD_PLANE_BLUE_SEG, 0}, 0x77);
  fresh(config_of(MachineKind::standard));
  EXPECT_EQ(dyrtest::machine().peek(FarPtr{0x9000, 0x1234}), 0);
  EXPECT_EQ(dyrtest::machine().peek(FarPtr{layout::STD_PLANE_BLUE_SEG, 0}), 0);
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
  Machine& m = dyrtest::machine();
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

// Plain RAM is reached directly and the rest through the map, a 4 KB page at
// a time: a byte beside a device in the same page must still be RAM, and a
// device byte must still reach its device, for reads, writes and the XOR.
// A map that claimed whole pages would turn C000:FF80 into a register; a
// direct path that missed a device would let the XOR of the window or of
// the select register land in RAM under them.
TEST_F(MemoryTest, DevicesKeepTheirHandlersBesideDirectMemory) {
  Machine& m = fresh(config_of(MachineKind::hires));
  const uint32_t window = FarPtr{layout::HIRES_WINDOW_SEG, 0}.linear();
  const uint32_t select = FarPtr{layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF}.linear();
  for (uint32_t ram : {select - 1, select + 2, window + layout::PLANE_BYTES}) {
    m.write8(ram, 0x0F);
    m.xor8(ram, 0x3C);
    EXPECT_EQ(m.read8(ram), 0x33) << std::hex << ram;
  }
  EXPECT_EQ(m.graphics().hires_select(), 0);
  EXPECT_EQ(events(), Events{}) << "RAM is not traced";

  m.write8(select, 0x02);  // writes go to plane 1
  m.write8(window + 0x10, 0x0F);
  m.write8(select, 0x41);  // reads show plane 1, writes go to plane 0
  m.xor8(window + 0x10, 0x55);
  EXPECT_EQ(m.graphics().hires_plane_byte(0, 0x10), 0x5A) << "plane 1's byte XORed into plane 0";
  EXPECT_EQ(m.graphics().hires_plane_byte(1, 0x10), 0x0F);
  m.xor8(select, 0x03);
  EXPECT_EQ(m.graphics().hires_select(), 0x42);

  // The page frame of the standard machine: a mapped page takes the XOR, an
  // unmapped one reads FFh and drops it.
  fresh(config_of(MachineKind::standard, ClockKind::virtual_, 4));
  Machine& s = dyrtest::machine();
  Regs r{};
  r.set_ah(0x43);
  r.bx = 1;
  s.int86(0x67, r);
  ASSERT_EQ(r.ah(), 0);
  Regs map{};
  map.set_ah(0x44);
  map.dx = r.dx;
  s.int86(0x67, map);  // logical page 0 at physical page 0
  ASSERT_EQ(map.ah(), 0);
  const uint32_t frame = FarPtr{layout::EMS_FRAME_SEG, 0}.linear();
  s.write8(frame, 0x12);
  s.xor8(frame, 0x30);
  EXPECT_EQ(s.read8(frame), 0x22);
  EXPECT_EQ(s.ems().frame_read(0), 0x22);
  s.xor8(frame + 0x4000, 0x30);
  EXPECT_EQ(s.read8(frame + 0x4000), 0xFF);
}

TEST_F(MemoryTest, EveryPortWriteIsTraced) {
  Machine& m = dyrtest::machine();
  m.out8(0xA8, 0x05);
  m.out8(0x6A, 0x01);
  m.out8(0x0404, 0x00);
  m.out8(0x1234, 0xFF);  // no device: traced all the same
  EXPECT_EQ(events(), (Events{"out 00A8 05", "out 006A 01", "out 0404 00", "out 1234 FF"}));
  EXPECT_EQ(m.graphics().display_mode_6a(), 0x01);
  EXPECT_EQ(m.in8(0x1234), 0xFF);
}

}  // namespace
}  // namespace pc98
