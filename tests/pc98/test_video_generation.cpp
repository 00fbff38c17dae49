// The video generation: it changes with everything the monitor shows (plane
// memory of both machines, the palettes, the display mode registers, the CRT
// BIOS display state, the text screen) and with nothing else, so the window
// samples the picture again exactly when it may differ; and the video
// wake-up, armed, is called by the same changes, so the window can sleep
// until there is one.
#include <functional>

#include "machine_fixture.h"
#include "pc98/graphics.h"
#include "pc98/text_screen.h"
#include "support/playback.h"

namespace pc98 {
namespace {

using namespace testing_support;

struct GenerationCase {
  const char* what;
  MachineKind kind;
  std::function<void(Machine&)> act;
  bool shown;  // the generation must change; otherwise it must stay
};

void poke_linear(Machine& m, uint32_t linear, uint8_t value = 0x5A) {
  m.write8(linear, value);
}

void count_wake(void* count) {
  ++*static_cast<int*>(count);
}

// The 8-byte palette block for int 92h AH=83h at 2000:0000.
void hires_palette_call(Machine& m) {
  const uint8_t block[8] = {0x06, 0x00, 0x03, 0x00, 0x00, 0x40, 0x50, 0x60};
  m.write_block(FarPtr{0x2000, 0}, block, sizeof block);
  (void)m.video_generation();  // the block itself is ordinary memory
  Regs r;
  r.ax = 0x8300;
  r.ds = 0x2000;
  r.di = 0;
  m.int86(0x92, r);
}

TEST(VideoGeneration, ChangesWithWhatTheMonitorShowsOnly) {
  using K = MachineKind;
  const GenerationCase cases[] = {
      // The four standard planes, first and last byte of each segment.
      {"plane A800 first", K::standard, [](Machine& m) { poke_linear(m, 0xA8000); }, true},
      {"plane B000 middle", K::standard, [](Machine& m) { poke_linear(m, 0xB1234); }, true},
      {"plane B800 last", K::standard, [](Machine& m) { poke_linear(m, 0xBFFFF); }, true},
      {"plane E000 first", K::standard, [](Machine& m) { poke_linear(m, 0xE0000); }, true},
      {"plane E000 last", K::standard, [](Machine& m) { poke_linear(m, 0xE7FFF); }, true},
      {"plane by a block", K::standard,
       [](Machine& m) {
         const uint8_t two[2] = {1, 2};
         m.write_block(FarPtr{0xA7FF, 0x000F}, two, 2);  // A7FFF (not a plane), A8000
       },
       true},
      {"plane by a XOR", K::standard, [](Machine& m) { m.xor8(0xB8010, 0x01); }, true},
      // Memory beside the planes and elsewhere.
      {"below A800", K::standard, [](Machine& m) { poke_linear(m, 0xA7FFF); }, false},
      {"above BFFF", K::standard, [](Machine& m) { poke_linear(m, 0xC0000); }, false},
      {"above E7FF", K::standard, [](Machine& m) { poke_linear(m, 0xE8000); }, false},
      {"far memory", K::standard, [](Machine& m) { poke_linear(m, 0x18000); }, false},
      {"far memory by a XOR", K::standard, [](Machine& m) { m.xor8(0x18000, 0x01); }, false},
      {"EMS page frame", K::standard, [](Machine& m) { poke_linear(m, 0xD0000); }, false},
      // Palette and mode ports.
      {"palette number alone", K::standard, [](Machine& m) { m.out8(0xA8, 3); }, false},
      {"green level", K::standard, [](Machine& m) { m.out8(0xAA, 9); }, true},
      {"red level", K::standard, [](Machine& m) { m.out8(0xAC, 9); }, true},
      {"blue level", K::standard, [](Machine& m) { m.out8(0xAE, 9); }, true},
      {"mode 6Ah", K::standard, [](Machine& m) { m.out8(0x6A, 1); }, true},
      {"a port nobody answers", K::standard, [](Machine& m) { m.out8(0x50, 1); }, false},
      {"graphics start", K::standard,
       [](Machine& m) {
         Regs r;
         r.ax = 0x4000;
         m.int86(0x18, r);
       },
       true},
      // The high-resolution window, its registers and services.
      {"window write", K::hires,
       [](Machine& m) {
         m.poke(FarPtr{layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF}, 0x02);
         (void)m.video_generation();
         m.poke(FarPtr{layout::HIRES_WINDOW_SEG, 0x7FFF}, 0xFF);
       },
       true},
      {"window by a XOR", K::hires,
       [](Machine& m) {
         m.poke(FarPtr{layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF}, 0x08);
         (void)m.video_generation();
         m.xor8(FarPtr{layout::HIRES_WINDOW_SEG, 0x0100}.linear(), 0x80);
       },
       true},
      {"plane select alone", K::hires,
       [](Machine& m) {
         m.poke(FarPtr{layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF}, 1);
       },
       false},
      {"port 0404h", K::hires, [](Machine& m) { m.out8(0x0404, 1); }, true},
      {"palette service", K::hires, hires_palette_call, true},
      // The text screen.
      {"text write", K::standard,
       [](Machine& m) {
         const uint8_t text[] = {'A'};
         m.text().write(text, 1);
       },
       true},
      {"text clear", K::standard, [](Machine& m) { m.text().clear(); }, true},
  };
  for (const GenerationCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = fresh(config_of(c.kind));
    int wakes = 0;
    m.video_watch().set_wake(count_wake, &wakes);
    m.video_watch().arm();
    const uint64_t before = m.video_generation();
    EXPECT_EQ(m.video_generation(), before) << "nothing happened";
    c.act(m);
    const uint64_t after = m.video_generation();
    if (c.shown) {
      EXPECT_NE(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_EQ(m.video_generation(), after) << "one change gives one new number";
    EXPECT_EQ(wakes, c.shown ? 1 : 0) << "the wake-up";
    m.video_watch().set_wake(nullptr, nullptr);
  }
}

// One call per arm, however many changes follow; none unarmed or cleared.
TEST(VideoGeneration, WakeUpOncePerArm) {
  Machine& m = fresh(config_of(MachineKind::standard));
  int wakes = 0;
  m.video_watch().set_wake(count_wake, &wakes);
  poke_linear(m, 0xA8000);
  EXPECT_EQ(wakes, 0) << "not armed";
  m.video_watch().arm();
  poke_linear(m, 0xA8001);
  poke_linear(m, 0xA8002);
  EXPECT_EQ(wakes, 1);
  m.video_watch().arm();
  m.video_watch().arm();  // arming twice is one arm
  const uint8_t text[] = {'B', 'C'};
  m.text().write(text, 2);
  poke_linear(m, 0xA8003);
  EXPECT_EQ(wakes, 2);
  m.video_watch().set_wake(nullptr, nullptr);
  m.video_watch().arm();
  poke_linear(m, 0xA8004);
  EXPECT_EQ(wakes, 2) << "cleared";
}

// The bulk reads give what the byte reads give: RAM past the devices the map
// puts over it, and the high-resolution planes whatever the window shows.
TEST(VideoGeneration, BulkReadsMatchByteReads) {
  Machine& m = fresh(config_of(MachineKind::hires));
  for (uint32_t i = 0; i < 64; ++i) m.write8(0xAFFE0 + i, static_cast<uint8_t>(i * 7 + 1));
  m.write8(MEMORY_MASK, 0xEE);
  m.write8(0, 0xDD);
  uint8_t got[64] = {};
  m.read_ram(0xAFFE0, got, 64);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(got[i], m.read8(0xAFFE0 + i)) << i;
  m.read_ram(MEMORY_MASK, got, 2);  // wraps at 1 MiB
  EXPECT_EQ(got[0], 0xEE);
  EXPECT_EQ(got[1], 0xDD);

  const FarPtr select{layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF};
  for (int n = 0; n < 4; ++n) {
    m.poke(select, static_cast<uint8_t>(1 << n));
    m.poke(FarPtr{layout::HIRES_WINDOW_SEG, 0x7FFF}, static_cast<uint8_t>(0x10 + n));
    m.poke(FarPtr{layout::HIRES_WINDOW_SEG, 0x0000}, static_cast<uint8_t>(0x20 + n));
  }
  m.poke(select, 0x40);  // the window shows plane 1 now; the reads do not care
  std::vector<uint8_t> plane(layout::PLANE_BYTES);
  for (int n = 0; n < 4; ++n) {
    m.graphics().read_hires_plane(n, plane.data(), plane.size());
    EXPECT_EQ(plane[0], 0x20 + n);
    EXPECT_EQ(plane[0x7FFF], 0x10 + n);
    EXPECT_EQ(plane[0x7FFF], m.graphics().hires_plane_byte(n, 0x7FFF));
  }
  fresh(config_of(MachineKind::standard));
  plane.assign(plane.size(), 0xAA);
  dyrtest::machine().graphics().read_hires_plane(0, plane.data(), 16);  // no such planes: zeros
  EXPECT_EQ(plane[0], 0);
  EXPECT_EQ(plane[15], 0);
  EXPECT_EQ(plane[16], 0xAA);
}

}  // namespace
}  // namespace pc98
