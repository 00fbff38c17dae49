// Software interrupts and the ROM services: the int line with the input
// registers, vectors that a program may point elsewhere, the timer BIOS and
// the high-resolution timer service with its parameter block. The graphics
// services are with the graphics device's tests (test_graphics.cpp).
#include "machine_fixture.h"
#include "pc98/timer.h"

namespace pc98 {
namespace {

using namespace testing_support;
using Events = std::vector<std::string>;

TEST(Interrupts, TraceTheInputRegistersAndCallTheVector) {
  Machine& m = fresh(config_of(MachineKind::standard));
  int calls = 0;
  const FarPtr hook = m.register_far_proc([&](Regs& r) {
    ++calls;
    r.ax = 0x1111;  // the answer reaches the caller
  });
  m.set_vector(0x60, hook);
  EXPECT_EQ(m.vector(0x60), hook);
  EXPECT_EQ(m.peek16(FarPtr{0, 0x60 * 4}), hook.off);
  EXPECT_EQ(m.peek16(FarPtr{0, 0x60 * 4 + 2}), hook.seg);

  Regs r{0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0xF00F, 0};
  m.int86(0x60, r);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.ax, 0x1111);
  // A vector that points at nothing returns at once, registers unchanged.
  Regs idle{};
  idle.ax = 0xABCD;
  m.int86(0x61, idle);
  EXPECT_EQ(idle.ax, 0xABCD);
  EXPECT_EQ(events(),
            (Events{"int 60 AX=0102 BX=0304 CX=0506 DX=0708 SI=090A DI=0B0C DS=0D0E ES=F00F",
                    "int 61 AX=ABCD BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 DS=0000 ES=0000"}));
}

// The services live in the procedure ROM, one per vector, on every power-on.
TEST(Interrupts, ServicesAreInstalledPerKind) {
  struct Case {
    MachineKind kind;
    bool hires_services;
  };
  for (const Case c : {Case{MachineKind::standard, false}, Case{MachineKind::hires, true}}) {
    Machine& m = fresh(config_of(c.kind));
    EXPECT_EQ(m.vector(0x18).seg, layout::FAR_PROC_SEG);
    EXPECT_EQ(m.vector(0x1C).seg, layout::FAR_PROC_SEG);
    EXPECT_NE(m.vector(0x18), m.vector(0x1C));
    EXPECT_EQ(m.vector(0x92) != FarPtr{}, c.hires_services);
    EXPECT_EQ(m.vector(0x97) != FarPtr{}, c.hires_services);
  }
}

// int 1Ch AH=02h: CX ticks of 10 ms, then the routine at ES:BX.
TEST(TimerBios, CallsTheRoutineAtEsBxAfterCxTicks) {
  Machine& m = fresh(config_of(MachineKind::standard));
  uint64_t called_at_ms = 0;
  int calls = 0;
  const FarPtr routine = m.register_far_proc([&](Regs&) {
    ++calls;
    called_at_ms = m.timer().now_ms();
  });
  Regs r{};
  r.set_ah(0x02);
  r.cx = 7;
  r.es = routine.seg;
  r.bx = routine.off;
  m.int86(0x1C, r);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(called_at_ms, 70u);
  EXPECT_EQ(events().back(), "expire");
  EXPECT_FALSE(m.timer().running());
}

// int 97h AH=00h takes the completion and the count from the block at the
// call; the block may be overwritten before the interval runs out.
TEST(HiresTimer, StartsAnIntervalFromItsBlock) {
  Machine& m = fresh(config_of(MachineKind::hires));
  int calls = 0;
  uint64_t called_at_ms = 0;
  const FarPtr completion = m.register_far_proc([&](Regs&) {
    ++calls;
    called_at_ms = m.timer().now_ms();
  });
  put_block({0x01, 0x00, static_cast<uint8_t>(completion.off),
             static_cast<uint8_t>(completion.off >> 8), static_cast<uint8_t>(completion.seg),
             static_cast<uint8_t>(completion.seg >> 8), 0x00, 0x00, 0x19, 0x00});
  m.cli();  // hold the expiry so that the block can be spoiled first
  Regs r = block_call(0x00);
  m.int86(0x97, r);
  put_block(std::vector<uint8_t>(10, 0xEE));
  EXPECT_EQ(calls, 0);
  m.sti();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(called_at_ms, 250u);
  const Events ev = events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].substr(0, 14), "int 97 AX=0000");
  char expected[64];
  std::snprintf(expected, sizeof expected, "block 01 00 %02X %02X %02X %02X 00 00 19 00",
                completion.off & 0xFF, completion.off >> 8, completion.seg & 0xFF,
                completion.seg >> 8);
  EXPECT_EQ(ev[1], expected);
  EXPECT_EQ(ev[2], "expire");
}

// Functions the services do not know leave the registers alone and read no block.
TEST(HiresServices, UnknownFunctionsDoNothing) {
  Machine& m = fresh(config_of(MachineKind::hires));
  Regs g = block_call(0x12);
  m.int86(0x92, g);
  Regs t = block_call(0x01);
  m.int86(0x97, t);
  EXPECT_EQ(g.ax, 0x1200);
  EXPECT_EQ(t.ax, 0x0100);
  EXPECT_EQ(events().size(), 2u);
  EXPECT_FALSE(m.timer().running());
}

}  // namespace
}  // namespace pc98
