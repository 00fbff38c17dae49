// The contract, run on both hardware back ends: the same operations must
// leave the same planes and palette (read back from the hardware, through the
// state dump and the monitor picture) as a plain model of the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "display/backend.h"
#include "display/backend_fixture.h"
#include "host/dumps.h"
#include "host/render.h"
#include "pc98/graphics.h"
#include "pc98/timer.h"
#include "support/playback.h"

namespace {

using dyr_test::started_machine;

// Bytes of one plane on screen, 80 x 400. In the state dump plane p starts at p x PLANE, and the
// palette follows at 4 x PLANE with three bytes an entry: red, green, blue.
constexpr uint32_t PLANE = 32000;

// One step of a sequence, for the model and the back end alike. plane_or_index is a plane number
// for put and xor_ and a palette index for palette; offset and value count only for the first two,
// colour only for the last.
struct Op {
  enum Kind { put, xor_, palette } kind;
  uint16_t plane_or_index;
  uint16_t offset;
  uint8_t value;
  dyr::ColourRecord colour{};
};
Op put(uint16_t p, uint16_t o, uint8_t v) {
  return Op{Op::put, p, o, v};
}
Op xor_(uint16_t p, uint16_t o, uint8_t v) {
  return Op{Op::xor_, p, o, v};
}
Op pal(uint16_t i, uint8_t r, uint8_t g, uint8_t b) {
  return Op{Op::palette, i, 0, 0, dyr::ColourRecord{r, g, b}};
}

// The origin holds for the whole sequence: run sets it once, before the first operation.
struct Sequence {
  const char* name;
  uint16_t origin_x;  // bytes
  uint16_t origin_y;
  std::vector<Op> ops;
};

// The screen as the contract describes it: planes of 80 x 400 bytes, the
// address origin_y x 80 + origin_x + offset modulo 65536, nothing outside a
// plane, palette levels of four bits.
struct Model {
  // Starts as all zeros, so a byte that no operation touches is expected to be zero on the machine
  // too. That holds only against a freshly powered one.
  std::vector<uint8_t> dump = std::vector<uint8_t>(host::STATE_DUMP_BYTES);
  void apply(const Sequence& s, const Op& op) {
    if (op.kind == Op::palette) {
      uint8_t* e = &dump[4 * PLANE + 3 * op.plane_or_index];
      e[0] = op.colour.red & 15;
      e[1] = op.colour.green & 15;
      e[2] = op.colour.blue & 15;
      return;
    }
    // The cast makes the sum wrap before the range check below, so a large offset can land back on
    // the screen: origin_x 5 with offset 65535 gives 65540, which is address 4.
    const uint16_t a = static_cast<uint16_t>(s.origin_y * 80 + s.origin_x + op.offset);
    if (op.plane_or_index > 3 || a >= PLANE) return;
    uint8_t& byte = dump[op.plane_or_index * PLANE + a];
    byte = op.kind == Op::put ? op.value : static_cast<uint8_t>(byte ^ op.value);
  }
  // The picture the dump should give, three bytes a pixel. Bit 7 of a byte is the leftmost pixel,
  // and plane p supplies colour bit 3 - p, so plane 0 weighs 8 and plane 3 weighs 1. A level times
  // 17 spreads 0 to 15 over 0 to 255.
  std::vector<uint8_t> rgb() const {
    std::vector<uint8_t> out(640 * 400 * 3);
    for (int i = 0; i < 640 * 400; ++i) {
      int colour = 0;
      for (int p = 0; p < 4; ++p) {
        if (dump[p * PLANE + i / 8] & (0x80 >> (i % 8))) colour |= 8 >> p;
      }
      for (int c = 0; c < 3; ++c) out[i * 3 + c] = dump[4 * PLANE + 3 * colour + c] * 17;
    }
    return out;
  }
};

// Plays the sequence through the dispatching calls, so the machine must have been through
// start_display first.
void run(const Sequence& s) {
  dyrtest::pb().placement.origin_x_bytes = s.origin_x;
  dyrtest::pb().placement.origin_y = s.origin_y;
  for (const Op& op : s.ops) {
    switch (op.kind) {
      case Op::put:
        dyr::put_plane_byte(dyrtest::pb(), op.plane_or_index, op.offset, op.value);
        break;
      case Op::xor_:
        dyr::xor_plane_byte(dyrtest::pb(), op.plane_or_index, op.offset, op.value);
        break;
      case Op::palette:
        dyr::set_palette_entry(dyrtest::pb(), op.plane_or_index, op.colour);
        break;
    }
  }
}

std::vector<Sequence> sequences() {
  std::vector<Op> all_levels;
  for (uint8_t i = 0; i < 16; ++i) {
    // Every index gets a different triple, so an entry loaded under the wrong number shows up in
    // the comparison.
    all_levels.push_back(pal(i, i, static_cast<uint8_t>(15 - i), static_cast<uint8_t>(i ^ 5)));
  }
  std::vector<Op> every_colour = all_levels;  // one byte column per colour number
  for (uint16_t c = 0; c < 16; ++c) {
    for (uint16_t p = 0; p < 4; ++p) {
      // c x 81 is line c, byte c, so the blocks run down a diagonal and never overlap. Colour 9
      // sets planes 0 and 3 at offset 729; colour 0 sets nothing.
      if (c & (8 >> p)) every_colour.push_back(put(p, static_cast<uint16_t>(c * 81), 0xFF));
    }
  }
  // Some results to expect: with origin 10, 2 the first byte is at 170 and FFh xor 0Fh leaves F0h
  // there. Origin 79, 399 is address 31999, the last one valid. In the final sequence only the xor
  // at 31999 takes effect.
  return {
      {"corners_of_every_plane",
       0,
       0,
       {put(0, 0, 0x81), put(1, 0, 0x42), put(2, 31999, 0x24), put(3, 31999, 0x18), put(3, 0, 0x01),
        put(0, 31999, 0x80)}},
      {"every_colour_number", 0, 0, every_colour},
      {"origin_10_bytes_2_lines",
       10,
       2,
       {put(0, 0, 0xFF), xor_(0, 0, 0x0F), put(1, 80, 0x3C), xor_(2, 1, 0x99), pal(8, 15, 0, 0)}},
      {"xor_with_zero_and_twice_with_one_value",
       4,
       1,
       {put(2, 5, 0x5A), xor_(2, 5, 0x00), xor_(3, 7, 0x33), xor_(3, 7, 0x33), put(1, 9, 0xC3),
        xor_(1, 9, 0x0F)}},
      {"offset_wraps_at_65536", 5, 0, {put(1, 65535, 0x77), xor_(0, 65531, 0x11)}},
      {"origin_at_the_last_byte", 79, 399, {put(3, 0, 0xAA), xor_(3, 0, 0xFF)}},
      {"levels_keep_four_bits", 0, 0, {pal(3, 0x1F, 0x10, 0xFF), pal(0, 16, 31, 47)}},
      {"palette_reload_replaces", 0, 0, {pal(1, 1, 2, 3), pal(1, 4, 5, 6), put(3, 0, 0xF0)}},
      {"all_levels", 0, 0, all_levels},
      {"outside_the_planes_is_dropped",
       0,
       0,
       {put(0, 32000, 0xFF), xor_(1, 65535, 0xFF), put(2, 0xFF81, 0x12), put(4, 0, 0xFF),
        xor_(0, 31999, 0x01)}},
  };
}

class BothBackends : public testing::TestWithParam<pc98::MachineKind> {
 protected:
  void SetUp() override { started_machine(GetParam()); }
};

TEST_P(BothBackends, SequencesGiveTheModelsDumpAndPicture) {
  for (const Sequence& s : sequences()) {
    SCOPED_TRACE(s.name);
    // Each sequence needs its own power-on, since bytes and palette entries left by the one before
    // would differ from the empty model.
    started_machine(GetParam());
    Model model;
    for (const Op& op : s.ops) model.apply(s, op);
    run(s);
    const std::vector<uint8_t> dump = host::state_dump(dyrtest::pb().machine);
    ASSERT_EQ(dump.size(), host::STATE_DUMP_BYTES);
    for (size_t i = 0; i < dump.size(); ++i) {
      // A fatal check, so one wrong plane reports its first bad byte and not thousands; it also
      // ends the test, leaving later sequences unrun.
      ASSERT_EQ(dump[i], model.dump[i]) << "dump byte " << i;
    }
    std::vector<uint8_t> rgb;
    host::render_monitor(dyrtest::pb().machine, rgb, false);
    // Compared as a plain truth value to keep a failure from printing two pictures of 768000 bytes
    // each.
    EXPECT_TRUE(rgb == model.rgb());
  }
}

// Loading an entry recolours what is already on the screen; nothing is redrawn.
TEST_P(BothBackends, PaletteLoadRecoloursPixelsAlreadyDrawn) {
  dyr::put_plane_byte(dyrtest::pb(), 0, 0, 0xFF);
  dyr::put_plane_byte(dyrtest::pb(), 3, 0, 0xFF);  // colour 9 in the first eight pixels
  dyr::set_palette_entry(dyrtest::pb(), 9, {15, 0, 0});
  host::IndexedPicture before;
  host::render_indexed(dyrtest::pb().machine, before);
  EXPECT_EQ(before.pixels[0], 9);
  EXPECT_EQ(before.palette[9], (host::Rgb{255, 0, 0}));
  dyr::set_palette_entry(dyrtest::pb(), 9, {0, 8, 15});
  host::IndexedPicture after;
  host::render_indexed(dyrtest::pb().machine, after);
  EXPECT_EQ(after.pixels, before.pixels);
  EXPECT_EQ(after.palette[9], (host::Rgb{0, 136, 255}));
}

// An access at 80 x 400 or above changes no memory and no register, and is
// counted.
TEST_P(BothBackends, AccessesOutsideAPlaneTouchNothing) {
  pc98::Machine& m = dyrtest::pb().machine;
  dyr::put_plane_byte(dyrtest::pb(), 1, 100, 0x55);  // leaves the select register at a known value
  const uint8_t select = m.graphics().hires_select();
  const uint8_t ff82 = m.peek(pc98::FarPtr{0xC000, 0xFF82});
  // Discards the events of start-up and of the write above, so that the trace checked below holds
  // the dropped accesses alone.
  dyr_test::take_trace_events();
  struct Access {
    uint16_t origin_y;
    uint16_t offset;
  };
  // The last two reach 32000 only through the origin: 399 x 80 + 80 and 80 + 31920. FF81h and
  // FF82h are also the offsets in segment C000h where the high-resolution back end has its plane
  // select and a start-up setting.
  const Access cases[] = {{0, 32000}, {0, 0xFF81}, {0, 0xFF82}, {0, 0xFFFF}, {399, 80}, {1, 31920}};
  uint32_t expected = 0;
  for (const Access& c : cases) {
    dyrtest::pb().placement.origin_y = c.origin_y;
    for (uint16_t p = 0; p < 4; ++p) {
      dyr::put_plane_byte(dyrtest::pb(), p, c.offset, 0xA5);
      dyr::xor_plane_byte(dyrtest::pb(), p, c.offset, 0x5A);
      expected += 2;
    }
  }
  // With the origin back at 0 the address is valid, so the plane number alone causes the next
  // drop.
  dyrtest::pb().placement.origin_y = 0;
  dyr::put_plane_byte(dyrtest::pb(), 7, 0, 0xFF);  // no such plane
  ++expected;
  EXPECT_EQ(dyrtest::pb().display.dropped_accesses, expected);
  EXPECT_TRUE(dyr_test::take_trace_events().empty());
  EXPECT_EQ(m.graphics().hires_select(), select);
  EXPECT_EQ(m.peek(pc98::FarPtr{0xC000, 0xFF82}), ff82);
  // The memory behind each standard plane, past the bytes shown, stays zero.
  if (GetParam() == pc98::MachineKind::standard) {
    for (uint16_t seg : {0xA800, 0xB000, 0xB800, 0xE000}) {
      for (uint32_t a = PLANE; a < pc98::layout::PLANE_BYTES; ++a) {
        ASSERT_EQ(m.read8((uint32_t{seg} << 4) + a), 0) << std::hex << seg << ":" << a;
      }
    }
  }
  std::vector<uint8_t> dump = host::state_dump(m);
  // Clears the one byte written on purpose, 55h at plane 1, offset 100; after that all four planes
  // must be zero.
  dump[1 * PLANE + 100] = 0;
  EXPECT_EQ(std::count(dump.begin(), dump.begin() + 4 * PLANE, 0), 4 * PLANE);
}

// Virtual clock: the completion sets dyrtest::pb().frame_done when the count has run out
// on the machine clock, after the timer service was called and never before.
TEST_P(BothBackends, VirtualClockCompletesAfterTheCount) {
  pc98::Machine& m = dyrtest::pb().machine;
  const char* service = GetParam() == pc98::MachineKind::hires ? "INT 97" : "INT 1C";
  const uint64_t start_ms = m.timer().now_ms();
  dyrtest::pb().frame_done.store(0);
  dyr::start_frame_timer(dyrtest::pb(), 25);
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 1);
  // A count is 10 ms, so 25 take 250 ms, and the virtual clock has already passed them when
  // start_frame_timer returns.
  EXPECT_EQ(m.timer().now_ms(), start_ms + 250);
  EXPECT_EQ(dyr_test::trace_times("EXPIRE"), std::vector<uint64_t>{start_ms + 250});
  const std::vector<std::string> events = dyr_test::trace_events();
  const auto call = std::find_if(events.begin(), events.end(),
                                 [&](const std::string& e) { return e.rfind(service, 0) == 0; });
  const auto expire = std::find(events.begin(), events.end(), "EXPIRE");
  ASSERT_NE(call, events.end());
  EXPECT_LT(call, expire);

  // With interrupts disabled the completion waits until they are enabled.
  dyrtest::pb().frame_done.store(0);
  m.cli();
  dyr::start_frame_timer(dyrtest::pb(), 1);
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 0);
  // Starting the timer must leave interrupts disabled for the caller.
  EXPECT_EQ(m.save_flags() & pc98::FLAG_IF, 0);
  m.sti();
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 1);
  // The capture still holds the first expiry, so two in all means the delayed completion ran once.
  EXPECT_EQ(dyr_test::trace_times("EXPIRE").size(), 2u);
}

// Polls until the completion sets the flag, or gives up at the limit so that a lost completion
// fails the test instead of hanging it.
bool wait_frame_done_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (dyrtest::pb().frame_done.load() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_P(BothBackends, RealClockCompletesAfterItsTicksAndNeverAfterStop) {
  started_machine(GetParam(), pc98::ClockKind::real);
  // Taken before the timer starts, so the measured time cannot fall short of the real wait. Only
  // the lower bound, 3 x 10 ms, is checked, as a busy host may add any delay.
  const auto start = std::chrono::steady_clock::now();
  dyrtest::pb().frame_done.store(0);
  dyr::start_frame_timer(dyrtest::pb(), 3);
  ASSERT_TRUE(wait_frame_done_for(std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  dyrtest::pb().frame_done.store(0);
  dyr::start_frame_timer(dyrtest::pb(), 5);
  dyrtest::pb().machine.timer().stop();
  // Three times the 50 ms the stopped count would have taken, so a completion that still came
  // would be seen.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Machines, BothBackends,
                         testing::Values(pc98::MachineKind::standard, pc98::MachineKind::hires),
                         [](const testing::TestParamInfo<pc98::MachineKind>& info) {
                           return std::string(dyr_test::kind_name(info.param));
                         });

}  // namespace
