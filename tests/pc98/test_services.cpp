// Software interrupts and the ROM services: the int line with the input
// registers, vectors that a program may point elsewhere, the CRT and timer
// BIOS, and the high-resolution graphics and timer services with their
// parameter blocks.
#include <array>

#include "machine_fixture.h"
#include "pc98/timer.h"

namespace pc98 {
namespace {

using namespace testing_support;
using Events = std::vector<std::string>;

constexpr uint16_t BLOCK_SEG = layout::STACK_SEG;
constexpr uint16_t BLOCK_OFF = 0xFF00;

void put_block(const std::vector<uint8_t>& bytes) {
  machine().write_block(FarPtr{BLOCK_SEG, BLOCK_OFF}, bytes.data(), bytes.size());
}

Regs block_call(uint8_t ah) {
  Regs r{};
  r.set_ah(ah);
  r.ds = BLOCK_SEG;
  r.di = BLOCK_OFF;
  return r;
}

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

TEST(CrtBios, StartsGraphicsAndKeepsTheMode) {
  Machine& m = fresh(config_of(MachineKind::standard));
  EXPECT_FALSE(m.graphics_started());
  Regs start{};
  start.set_ah(0x40);
  m.int86(0x18, start);
  EXPECT_TRUE(m.graphics_started());
  Regs mode{};
  mode.set_ah(0x42);
  mode.set_ch(0xC0);
  m.int86(0x18, mode);
  EXPECT_EQ(m.crt_mode_ch(), 0xC0);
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
      const PaletteEntry e = m.hires_palette(colour);
      const PaletteEntry want = colour == c.colour ? c.entry : PaletteEntry{};
      EXPECT_EQ((std::array<int, 3>{e.red, e.green, e.blue}),
                (std::array<int, 3>{want.red, want.green, want.blue}))
          << "colour " << colour;
    }
  }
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
