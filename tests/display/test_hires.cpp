// The high-resolution back end against the simulated hardware: start-up,
// the plane-select register around every access, and the parameter blocks
// built in the player's stack frame.
#include <gtest/gtest.h>

#include "display/backend_fixture.h"
#include "display/hires.h"
#include "pc98/graphics.h"
#include "pc98/text_screen.h"
#include "support/playback.h"

namespace {

using dyr_test::int_event;
using dyr_test::take_trace_events;
using Events = std::vector<std::string>;

class HiresTest : public testing::Test {
 protected:
  void SetUp() override {
    dyr_test::fresh_machine(dyr_test::machine_config(pc98::MachineKind::hires));
  }
  void start() {
    dyr::init_hires_display(dyrtest::pb());
    take_trace_events();
  }
};

// F9h follows only when F8h does not answer 1 in AL.
TEST_F(HiresTest, StartUpSequence) {
  for (uint8_t answer : {1, 0, 2, 0xFF}) {
    SCOPED_TRACE(testing::Message() << "F8h answers " << int{answer});
    pc98::Config config = dyr_test::machine_config(pc98::MachineKind::hires);
    config.hires_f8_al = answer;
    dyr_test::fresh_machine(config);
    dyr::init_hires_display(dyrtest::pb());
    pc98::Regs f8{};
    f8.ax = 0xF800;
    pc98::Regs f9{};
    f9.ax = 0xF9FF;
    Events expected{"OUT 0404 00", int_event(0x92, f8)};
    if (answer != 1) expected.push_back(int_event(0x92, f9));
    expected.push_back("POKE C000:FF82 67");
    EXPECT_EQ(take_trace_events(), expected);
    EXPECT_EQ(dyrtest::pb().machine.graphics().port_0404(), 0);
    EXPECT_TRUE(dyrtest::pb().machine.text().snapshot().mode_1v);  // "\033[1v"
    EXPECT_EQ(
        (std::array<int, 4>{dyrtest::pb().hires.plane_map[0], dyrtest::pb().hires.plane_map[1],
                            dyrtest::pb().hires.plane_map[2], dyrtest::pb().hires.plane_map[3]}),
        (std::array<int, 4>{0, 2, 3, 1}));
    EXPECT_EQ(dyrtest::pb().display.slots.put_plane_byte, dyr::hires_put_plane_byte);
    EXPECT_EQ(dyrtest::pb().display.slots.xor_plane_byte, dyr::hires_xor_plane_byte);
    EXPECT_EQ(dyrtest::pb().display.slots.set_palette_entry, dyr::hires_set_palette_entry);
    EXPECT_EQ(dyrtest::pb().display.slots.start_frame_timer, dyr::hires_start_frame_timer);
  }
}

struct PlaneCase {
  uint16_t plane;
  uint8_t read_select, write_select;
  int hardware_plane;
};
constexpr PlaneCase PLANES[] = {
    {0, 0xC0, 0x08, 3}, {1, 0x40, 0x02, 1}, {2, 0x00, 0x01, 0}, {3, 0x80, 0x04, 2}};

// put: select for writing, then the byte. xor: select for reading, read,
// select for writing, write. The byte lands in the hardware plane selected.
TEST_F(HiresTest, PlaneSelectAroundEveryAccess) {
  start();
  pc98::Machine& m = dyrtest::pb().machine;
  dyrtest::pb().placement.origin_x_bytes = 10;
  dyrtest::pb().placement.origin_y = 2;
  for (const PlaneCase& c : PLANES) {
    SCOPED_TRACE(testing::Message() << "plane " << c.plane);
    const std::string write = "POKE C000:FF81 " + dyr_test::hex2(c.write_select);
    const std::string read = "POKE C000:FF81 " + dyr_test::hex2(c.read_select);
    const uint16_t offset = static_cast<uint16_t>(3 + c.plane);
    const uint32_t a = 170 + offset;
    dyr::put_plane_byte(dyrtest::pb(), c.plane, offset, 0x3C);
    EXPECT_EQ(take_trace_events(), Events{write});
    EXPECT_EQ(m.graphics().hires_plane_byte(c.hardware_plane, a), 0x3C);
    // The xor must read the plane it writes: 3Ch ^ FFh.
    dyr::xor_plane_byte(dyrtest::pb(), c.plane, offset, 0xFF);
    EXPECT_EQ(take_trace_events(), (Events{read, write}));
    EXPECT_EQ(m.graphics().hires_plane_byte(c.hardware_plane, a), 0xC3);
    EXPECT_EQ(m.graphics().hires_select(), c.write_select);
    for (int n = 0; n < 4; ++n) {
      if (n != c.hardware_plane) {
        EXPECT_EQ(m.graphics().hires_plane_byte(n, a), 0) << "hardware plane " << n;
      }
    }
  }
}

struct PaletteBlockCase {
  uint16_t index;
  dyr::ColourRecord colour;
  uint8_t colour_number;
  uint8_t red, green, blue;  // block bytes 5, 6, 7
};

// The palette service gets AH = 83h and DS:DI at an 8-byte block just below
// the stack pointer; byte 4 keeps whatever the stack held there.
TEST_F(HiresTest, PaletteBlock) {
  start();
  pc98::Machine& m = dyrtest::pb().machine;
  const uint16_t di = pc98::layout::STACK_TOP - 8;
  for (uint16_t i = 0; i < 16; ++i) {
    m.poke(pc98::FarPtr{pc98::layout::STACK_SEG, static_cast<uint16_t>(di + i)}, 0xA5);
  }
  const PaletteBlockCase cases[] = {
      {1, {15, 8, 0}, 4, 0xF0, 0x80, 0x00},       {6, {1, 2, 3}, 3, 0x10, 0x20, 0x30},
      {0, {0, 0, 0}, 0, 0x00, 0x00, 0x00},        {15, {15, 15, 15}, 15, 0xF0, 0xF0, 0xF0},
      {2, {16, 0x1F, 0xFF}, 1, 0x00, 0xF0, 0xF0},
  };
  for (const PaletteBlockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index);
    dyr::set_palette_entry(dyrtest::pb(), c.index, c.colour);
    pc98::Regs r{};
    r.ax = 0x8300;
    r.ds = pc98::layout::STACK_SEG;
    r.di = di;
    const std::string block = "BLOCK 06 00 " + dyr_test::hex2(c.colour_number) + " 00 A5 " +
                              dyr_test::hex2(c.red) + " " + dyr_test::hex2(c.green) + " " +
                              dyr_test::hex2(c.blue);
    EXPECT_EQ(take_trace_events(), (Events{int_event(0x92, r), block}));
    const pc98::PaletteEntry e = m.graphics().hires_palette(c.colour_number);
    EXPECT_EQ((std::array<int, 3>{e.red, e.green, e.blue}),
              (std::array<int, 3>{c.red, c.green, c.blue}));
  }
  EXPECT_EQ(dyrtest::pb().hires.stack_pointer, pc98::layout::STACK_TOP);
}

// The timer service gets AH = 00h and DS:DI at a 10-byte block with the
// completion's far address and the count.
TEST_F(HiresTest, TimerBlock) {
  start();
  const pc98::FarPtr expired = dyrtest::pb().hires.expired_address;
  ASSERT_NE(expired, pc98::FarPtr{});
  dyrtest::pb().frame_done.store(0);
  dyr::start_frame_timer(dyrtest::pb(), 25);
  pc98::Regs r{};
  r.ds = pc98::layout::STACK_SEG;
  r.di = pc98::layout::STACK_TOP - 10;
  const std::string block = "BLOCK 01 00 " + dyr_test::hex2(expired.off & 0xFF) + " " +
                            dyr_test::hex2(expired.off >> 8) + " " +
                            dyr_test::hex2(expired.seg & 0xFF) + " " +
                            dyr_test::hex2(expired.seg >> 8) + " 00 00 19 00";
  EXPECT_EQ(take_trace_events(), (Events{int_event(0x97, r), block, "EXPIRE"}));
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 1);
  EXPECT_EQ(dyrtest::pb().hires.stack_pointer, pc98::layout::STACK_TOP);
}

// A colour number's bits move as the planes do: plane p carries colour bit
// 3 - p and is written through select bit 3 - hires_plane_map[p]. Were the
// two maps out of step, palette entries would colour the wrong pixels.
TEST_F(HiresTest, ColourMapMovesBitsAsThePlaneMapMovesPlanes) {
  start();
  for (int c = 0; c < 16; ++c) {
    int moved = 0;
    for (int p = 0; p < 4; ++p) {
      if (c & (8 >> p)) moved |= 1 << (3 - dyrtest::pb().hires.plane_map[p]);
    }
    EXPECT_EQ(dyr::hires_colour_map[c], moved) << "colour " << c;
  }
}

}  // namespace
