// The standard machine's back end against the simulated hardware: the calls
// and port writes of start-up, plane addresses, palette ports and the
// interval timer's pending completion.
#include <gtest/gtest.h>

#include "display/backend_fixture.h"
#include "display/standard.h"
#include "pc98/graphics.h"
#include "pc98/text_screen.h"
#include "pc98/timer.h"
#include "support/playback.h"

namespace {

using dyr_test::int_event;
using dyr_test::take_trace_events;
using Events = std::vector<std::string>;

class StandardTest : public testing::Test {
 protected:
  void SetUp() override {
    dyr_test::fresh_machine(dyr_test::machine_config(pc98::MachineKind::standard));
  }
};

TEST_F(StandardTest, StartUpCallsTheCrtBiosAndSetsAnalogMode) {
  dyr::init_standard_display(dyrtest::pb());
  pc98::Regs start{};
  start.ax = 0x4000;
  pc98::Regs mode{};
  mode.ax = 0x4200;
  mode.cx = 0xC000;
  EXPECT_EQ(take_trace_events(),
            (Events{int_event(0x18, start), int_event(0x18, mode), "OUT 006A 01"}));
  pc98::Machine& m = dyrtest::pb().machine;
  EXPECT_TRUE(m.graphics().started());
  EXPECT_EQ(m.graphics().crt_mode_ch(), 0xC0);
  EXPECT_EQ(m.graphics().display_mode_6a(), 0x01);
  EXPECT_FALSE(m.text().snapshot().cursor_visible);  // "\033[>5h"
  const pc98::FarPtr bases[4] = {{0xE000, 0}, {0xB800, 0}, {0xB000, 0}, {0xA800, 0}};
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(dyrtest::pb().standard.plane_base[p], bases[p]) << "plane " << p;
  EXPECT_EQ(dyrtest::pb().display.slots.put_plane_byte, dyr::standard_put_plane_byte);
  EXPECT_EQ(dyrtest::pb().display.slots.xor_plane_byte, dyr::standard_xor_plane_byte);
  EXPECT_EQ(dyrtest::pb().display.slots.set_palette_entry, dyr::standard_set_palette_entry);
  EXPECT_EQ(dyrtest::pb().display.slots.start_frame_timer, dyr::standard_start_frame_timer);
}

struct AddressCase {
  uint16_t origin_x, origin_y, plane, offset;
  pc98::FarPtr expected;
};

// Each put lands at exactly one far address, and an xor there reads it back.
TEST_F(StandardTest, PlaneBytesLieAtTheirSegments) {
  const AddressCase cases[] = {
      {0, 0, 3, 0, {0xA800, 0x0000}},  {0, 0, 0, 31999, {0xE7CF, 0x000F}},
      {4, 1, 1, 0, {0xB805, 0x0004}},  {10, 2, 2, 0, {0xB00A, 0x000A}},
      {0, 0, 2, 17, {0xB001, 0x0001}}, {5, 0, 0, 65535, {0xE000, 0x0004}},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << c.plane << " offset " << c.offset);
    dyr_test::fresh_machine(dyr_test::machine_config(pc98::MachineKind::standard));
    dyr::init_standard_display(dyrtest::pb());
    dyrtest::pb().placement.origin_x_bytes = c.origin_x;
    dyrtest::pb().placement.origin_y = c.origin_y;
    pc98::Machine& m = dyrtest::pb().machine;
    dyr::put_plane_byte(dyrtest::pb(), c.plane, c.offset, 0x96);
    EXPECT_EQ(m.peek(c.expected), 0x96);
    m.poke(c.expected, 0x0F);
    dyr::xor_plane_byte(dyrtest::pb(), c.plane, c.offset, 0xFF);
    EXPECT_EQ(m.peek(c.expected), 0xF0);
    // Nothing else in the four planes changed.
    int others = 0;
    for (uint16_t seg : {0xA800, 0xB000, 0xB800, 0xE000}) {
      for (uint32_t a = 0; a < pc98::layout::PLANE_BYTES; ++a) {
        const uint32_t lin = (uint32_t{seg} << 4) + a;
        if (lin != c.expected.linear() && m.read8(lin) != 0) ++others;
      }
    }
    EXPECT_EQ(others, 0);
  }
}

struct PaletteCase {
  uint16_t index;
  dyr::ColourRecord colour;
  Events ports;
};

// Number, red, green, blue, in this order, with the values as they are.
TEST_F(StandardTest, PaletteGoesOutThroughFourPortsUnscaled) {
  dyr::init_standard_display(dyrtest::pb());
  take_trace_events();
  const PaletteCase cases[] = {
      {5, {15, 0, 7}, {"OUT 00A8 05", "OUT 00AC 0F", "OUT 00AA 00", "OUT 00AE 07"}},
      {15, {16, 0x3F, 0xFF}, {"OUT 00A8 0F", "OUT 00AC 10", "OUT 00AA 3F", "OUT 00AE FF"}},
      {0x0102, {1, 2, 3}, {"OUT 00A8 02", "OUT 00AC 01", "OUT 00AA 02", "OUT 00AE 03"}},
  };
  for (const PaletteCase& c : cases) {
    dyr::set_palette_entry(dyrtest::pb(), c.index, c.colour);
    EXPECT_EQ(take_trace_events(), c.ports) << "index " << c.index;
  }
  const pc98::PaletteEntry e = dyrtest::pb().machine.graphics().palette(5);
  EXPECT_EQ((std::array<int, 3>{e.red, e.green, e.blue}), (std::array<int, 3>{15, 0, 7}));
}

// The timer BIOS gets CX = count and ES:BX = the interrupt routine; the
// routine takes the pending completion once and calls it.
TEST_F(StandardTest, IntervalTimerRegistersOneCompletion) {
  dyr::init_standard_display(dyrtest::pb());
  take_trace_events();
  pc98::Machine& m = dyrtest::pb().machine;
  const pc98::FarPtr handler = dyrtest::pb().standard.handler_address;
  const pc98::FarPtr expired = dyrtest::pb().standard.expired_address;
  EXPECT_NE(handler, pc98::FarPtr{});
  EXPECT_NE(expired, handler);

  dyrtest::pb().frame_done.store(0);
  dyr::start_frame_timer(dyrtest::pb(), 25);
  pc98::Regs r{};
  r.ax = 0x0200;
  r.cx = 25;
  r.es = handler.seg;
  r.bx = handler.off;
  EXPECT_EQ(take_trace_events(), (Events{int_event(0x1C, r), "EXPIRE"}));
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 1);
  EXPECT_EQ(dyrtest::pb().standard.pending_completion.load(), 0u);
  EXPECT_NE(m.save_flags() & pc98::FLAG_IF, 0);  // the flag is restored

  // A second run of the routine finds nothing pending and calls nothing.
  dyrtest::pb().frame_done.store(0);
  m.call_far(handler);
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 0);

  // A completion registered by hand is called by the routine exactly once.
  dyrtest::pb().standard.pending_completion.store(uint32_t{expired.seg} << 16 | expired.off);
  m.call_far(handler);
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 1);
  EXPECT_EQ(dyrtest::pb().standard.pending_completion.load(), 0u);
  dyrtest::pb().frame_done.store(0);
  m.call_far(handler);
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 0);
}

}  // namespace
