// The expanded memory manager: how a program finds it, functions 40h to 45h
// with every error status leaving the state as it was, and the banking of
// logical pages into the page frame.
#include <array>

#include "machine_fixture.h"
#include "pc98/ems.h"
#include "support/playback.h"

namespace pc98 {
namespace {

using namespace testing_support;

constexpr uint16_t PAGES = 8;

Regs call(uint8_t ah, uint16_t bx = 0, uint16_t dx = 0, uint8_t al = 0) {
  Regs r{};
  r.set_ah(ah);
  r.set_al(al);
  r.bx = bx;
  r.dx = dx;
  dyrtest::machine().int86(0x67, r);
  return r;
}

FarPtr frame(uint8_t physical, uint16_t off = 0) {
  return FarPtr{layout::EMS_FRAME_SEG, static_cast<uint16_t>(physical * 0x4000 + off)};
}

class EmsTest : public testing::Test {
 protected:
  void SetUp() override { fresh(config_of(MachineKind::standard, ClockKind::virtual_, PAGES)); }
  EmsManager& ems() { return dyrtest::machine().ems(); }

  uint16_t allocate(uint16_t pages) {
    const Regs r = call(0x43, pages);
    EXPECT_EQ(r.ah(), ems_status::OK);
    return r.dx;
  }
};

// A program reads the int 67h vector's segment and looks for the device
// name at offset 10 of it.
TEST_F(EmsTest, FoundThroughTheVectorsSegment) {
  for (uint16_t pages : {uint16_t{PAGES}, uint16_t{0}}) {
    SCOPED_TRACE(pages);
    Machine& m = fresh(config_of(MachineKind::standard, ClockKind::virtual_, pages));
    const uint16_t seg = m.peek16(FarPtr{0, 0x67 * 4 + 2});
    char name[9] = {};
    for (uint16_t i = 0; i < 8; ++i) {
      name[i] = static_cast<char>(m.peek(FarPtr{seg, static_cast<uint16_t>(10 + i)}));
    }
    char at_driver[9] = {};
    for (uint16_t i = 0; i < 8; ++i) {
      at_driver[i] =
          static_cast<char>(m.peek(FarPtr{layout::EMS_DRIVER_SEG, static_cast<uint16_t>(10 + i)}));
    }
    if (pages > 0) {
      EXPECT_EQ(seg, layout::EMS_DRIVER_SEG);
      EXPECT_STREQ(name, "EMMXXXX0");
      EXPECT_TRUE(m.ems().installed());
    } else {
      EXPECT_STRNE(name, "EMMXXXX0");
      EXPECT_STRNE(at_driver, "EMMXXXX0");
      EXPECT_FALSE(m.ems().installed());
      Regs r = call(0x40);  // nobody answers: AH stays as it was
      EXPECT_EQ(r.ah(), 0x40);
      EXPECT_EQ(m.read8(frame(0).linear()), 0);  // no page frame: plain memory
    }
  }
}

TEST_F(EmsTest, StatusFrameAndCounts) {
  EXPECT_EQ(call(0x40).ah(), ems_status::OK);
  const Regs f = call(0x41);
  EXPECT_EQ(f.ah(), ems_status::OK);
  EXPECT_EQ(f.bx, layout::EMS_FRAME_SEG);
  allocate(3);
  const Regs c = call(0x42);
  EXPECT_EQ(c.ah(), ems_status::OK);
  EXPECT_EQ(c.bx, PAGES - 3);
  EXPECT_EQ(c.dx, PAGES);
  EXPECT_EQ(ems().free_pages(), PAGES - 3);
}

// Banking: each logical page keeps its bytes while others are mapped, one
// logical page can show in two physical pages, and unmapped pages read FFh
// and drop writes.
TEST_F(EmsTest, LogicalPagesAreBankedIntoTheFrame) {
  Machine& m = dyrtest::machine();
  EXPECT_EQ(m.peek(frame(0)), 0xFF);  // nothing mapped yet
  const uint16_t h = allocate(2);
  ASSERT_EQ(call(0x44, 0, h, 0).ah(), ems_status::OK);
  m.poke(frame(0, 0x3FFF), 0xA0);
  ASSERT_EQ(call(0x44, 1, h, 0).ah(), ems_status::OK);
  EXPECT_EQ(m.peek(frame(0, 0x3FFF)), 0x00);  // a fresh page
  m.poke(frame(0, 0x3FFF), 0xA1);
  ASSERT_EQ(call(0x44, 0, h, 3).ah(), ems_status::OK);
  EXPECT_EQ(m.peek(frame(3, 0x3FFF)), 0xA0);
  ASSERT_EQ(call(0x44, 1, h, 2).ah(), ems_status::OK);
  m.poke(frame(2, 0), 0xB1);
  EXPECT_EQ(m.peek(frame(0, 0)), 0xB1);  // page 1 shows at physical 0 and 2

  ASSERT_EQ(call(0x44, 0xFFFF, h, 2).ah(), ems_status::OK);  // unmap
  m.poke(frame(2, 5), 0x55);
  EXPECT_EQ(m.peek(frame(2, 5)), 0xFF);
  EXPECT_EQ(m.peek(frame(0, 5)), 0x00);
  // Around the frame is ordinary memory.
  m.poke(FarPtr{0xCFFF, 0x000F}, 0x12);
  m.poke(FarPtr{0xE000, 0x0000}, 0x34);
  EXPECT_EQ(m.peek(FarPtr{0xCFFF, 0x000F}), 0x12);
  EXPECT_EQ(m.peek(FarPtr{0xE000, 0x0000}), 0x34);
}

// A block through the frame takes each physical page's mapping as a byte
// would: it runs on from a mapped page into an unmapped one (whose bytes
// are dropped and read FFh) and into one that shows the first page again.
TEST_F(EmsTest, BlocksCrossPhysicalPagesAsTheirBytesWould) {
  Machine& m = dyrtest::machine();
  const uint16_t h = allocate(2);
  ASSERT_EQ(call(0x44, 0, h, 0).ah(), ems_status::OK);
  ASSERT_EQ(call(0x44, 0, h, 2).ah(), ems_status::OK);  // physical 1 stays unmapped
  std::array<uint8_t, 0x8004> block{};
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  m.write_block(frame(0, 0x3FFE), block.data(), block.size());
  // Physical 2 showed logical 0 too: its bytes from 0 overwrote the first ones.
  EXPECT_EQ(m.peek(frame(0, 0)), block[0x4002]);
  EXPECT_EQ(m.peek(frame(0, 0x3FFE)), block[0]);
  EXPECT_EQ(m.peek(frame(0, 0x3FFF)), block[1]);
  EXPECT_EQ(m.peek(frame(1, 0)), 0xFF);
  EXPECT_EQ(m.peek(frame(2, 1)), block[0x4003]);
  // Past the frame's end (DFFFFh) lies ordinary memory.
  const uint8_t two[2] = {0x5A, 0xA5};
  m.write_block(frame(3, 0x3FFF), two, 2);
  EXPECT_EQ(m.peek(frame(3, 0x3FFF)), 0xFF);
  EXPECT_EQ(m.peek(FarPtr{0xE000, 0x0000}), 0xA5);

  std::array<uint8_t, 0x4004> back{};
  m.read_block(frame(0, 0x3FFE), back.data(), back.size());
  EXPECT_EQ(back[1], block[1]);
  EXPECT_EQ(back[2], 0xFF);
  EXPECT_EQ(back[0x4001], 0xFF);
  EXPECT_EQ(back[0x4002], block[0x4002]);
  EXPECT_EQ(back[0x4003], block[0x4003]);
}

TEST_F(EmsTest, DeallocationFreesPagesAndUnmapsThem) {
  const uint16_t a = allocate(PAGES - 1);
  const uint16_t b = allocate(1);
  EXPECT_NE(a, b);
  EXPECT_EQ(ems().open_handles(), 2);
  ASSERT_EQ(call(0x44, 0, b, 1).ah(), ems_status::OK);
  dyrtest::machine().poke(frame(1), 0x42);
  EXPECT_EQ(call(0x45, 0, b).ah(), ems_status::OK);
  EXPECT_FALSE(ems().handle_allocated(b));
  EXPECT_TRUE(ems().handle_allocated(a));
  EXPECT_EQ(ems().free_pages(), 1);
  EXPECT_EQ(dyrtest::machine().peek(frame(1)), 0xFF);
  // The freed page is fresh for its next owner.
  const uint16_t c = allocate(1);
  ASSERT_EQ(call(0x44, 0, c, 1).ah(), ems_status::OK);
  EXPECT_EQ(dyrtest::machine().peek(frame(1)), 0x00);
  EXPECT_EQ(call(0x45, 0, a).ah(), ems_status::OK);
  EXPECT_EQ(call(0x45, 0, c).ah(), ems_status::OK);
  EXPECT_EQ(ems().open_handles(), 0);
  EXPECT_EQ(ems().free_pages(), PAGES);
}

struct ErrorCase {
  const char* what;
  uint8_t ah;
  uint16_t bx;
  int dx;  // -1: the allocated handle
  uint8_t al;
  uint8_t status;
};

// What a failing call must not change: the handles, the counts and what
// the frame shows.
struct EmsState {
  uint16_t free_pages;
  int open_handles;
  std::array<uint8_t, 4> frame;
  bool operator==(const EmsState&) const = default;
};

EmsState state_now() {
  EmsState s{dyrtest::machine().ems().free_pages(), dyrtest::machine().ems().open_handles(), {}};
  for (uint8_t p = 0; p < 4; ++p) s.frame[p] = dyrtest::machine().peek(frame(p, 1));
  return s;
}

TEST_F(EmsTest, ErrorsAnswerTheirStatusAndChangeNothing) {
  const ErrorCase cases[] = {
      {"no pages", 0x43, 0, 0, 0, ems_status::ZERO_PAGES},
      {"more than all", 0x43, PAGES + 1, 0, 0, ems_status::NOT_ENOUGH_PAGES},
      {"more than free", 0x43, PAGES - 1, 0, 0, ems_status::NOT_ENOUGH_FREE},
      {"map: no such handle", 0x44, 0, 7, 1, ems_status::INVALID_HANDLE},
      {"map: the system handle", 0x44, 0, 0, 1, ems_status::INVALID_HANDLE},
      {"map: page past the handle's", 0x44, 2, -1, 1, ems_status::LOGICAL_PAGE_RANGE},
      {"map: physical page 4", 0x44, 0, -1, 4, ems_status::PHYSICAL_PAGE_RANGE},
      {"unmap: no such handle", 0x44, 0xFFFF, 7, 0, ems_status::INVALID_HANDLE},
      {"free: no such handle", 0x45, 0, 7, 0, ems_status::INVALID_HANDLE},
      {"free: huge handle", 0x45, 0, 0xFFFF, 0, ems_status::INVALID_HANDLE},
      {"unknown function", 0x46, 0, -1, 0, ems_status::UNDEFINED_FUNCTION},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(config_of(MachineKind::standard, ClockKind::virtual_, PAGES));
    const uint16_t h = allocate(2);
    ASSERT_EQ(call(0x44, 1, h, 0).ah(), ems_status::OK);
    dyrtest::machine().poke(frame(0, 1), 0x77);
    const EmsState before = state_now();
    const Regs r = call(c.ah, c.bx, c.dx < 0 ? h : static_cast<uint16_t>(c.dx), c.al);
    EXPECT_EQ(r.ah(), c.status);
    EXPECT_EQ(state_now(), before);
    EXPECT_TRUE(ems().handle_allocated(h));
  }
}

// force_status makes a function fail without touching anything.
TEST_F(EmsTest, ForcedStatusFailsTheFunction) {
  ems().force_status(0x43, ems_status::HARDWARE_FAULT);
  const Regs r = call(0x43, 1);
  EXPECT_EQ(r.ah(), ems_status::HARDWARE_FAULT);
  EXPECT_EQ(ems().open_handles(), 0);
  EXPECT_EQ(ems().free_pages(), PAGES);
  ems().force_status(0x43, ems_status::OK);
  EXPECT_EQ(call(0x43, 1).ah(), ems_status::OK);
}

}  // namespace
}  // namespace pc98
