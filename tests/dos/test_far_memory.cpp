// Far memory in the simulated conventional memory.
#include <gtest/gtest.h>

#include <vector>

#include "dos/dos.h"
#include "pc98/machine.h"
#include "support/playback.h"

namespace {

// A segment counts 16-byte paragraphs, so shifting it left by 4 gives a linear byte address.
// ARENA_END is exclusive: a block may end exactly there.
constexpr uint32_t ARENA_START = uint32_t{pc98::layout::FAR_ARENA_SEG} << 4;
constexpr uint32_t ARENA_END = uint32_t{pc98::layout::FAR_ARENA_END_SEG} << 4;

class FarMemoryTest : public testing::Test {
 protected:
  // Tests call this again after SetUp to replace the default machine with one whose far memory has
  // another size.
  static void power_with(uint32_t far_memory_bytes) {
    pc98::Config config;
    config.far_memory_bytes = far_memory_bytes;
    dyrtest::power_on(config);
  }
  void SetUp() override { power_with(pc98::DEFAULT_FAR_MEMORY); }
  void TearDown() override { dyrtest::power_off(); }
};

TEST_F(FarMemoryTest, FreeFigureIsTheConfiguredOne) {
  // 70001 is above 65535 and not a multiple of 16, so a figure kept in 16 bits or rounded to
  // paragraphs would show.
  for (uint32_t bytes : {pc98::DEFAULT_FAR_MEMORY, 1000u, 70001u, pc98::layout::FAR_ARENA_BYTES}) {
    power_with(bytes);
    EXPECT_EQ(dos::far_free_bytes(dyrtest::dos()), bytes);
    EXPECT_FALSE(dos::far_block_allocated(dyrtest::dos()));
  }
  dos::far_memory_reset(dyrtest::dos(),
                        pc98::layout::FAR_ARENA_BYTES + 16);  // never more than the arena
  EXPECT_EQ(dos::far_free_bytes(dyrtest::dos()), pc98::layout::FAR_ARENA_BYTES);
}

// The loader asks for exactly what the figure promised; one byte more must fail
// without taking anything.
TEST_F(FarMemoryTest, AllocationUpToTheFigureAndRelease) {
  power_with(70001);
  bool ok = true;
  // ok goes in as true, so reading false afterwards proves that the failing call wrote it.
  dos::far_alloc(dyrtest::dos(), 70002, ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(dos::far_block_allocated(dyrtest::dos()));

  pc98::FarPtr block = dos::far_alloc(dyrtest::dos(), 70001, ok);
  ASSERT_TRUE(ok);
  // Many segment:offset pairs name one linear address; an offset below 16 pins the normalised one.
  EXPECT_LT(block.off, 16);
  EXPECT_EQ(block.linear(), ARENA_START);
  EXPECT_TRUE(dos::far_block_allocated(dyrtest::dos()));
  EXPECT_EQ(dos::far_free_bytes(dyrtest::dos()), 0u);
  dos::far_alloc(dyrtest::dos(), 1, ok);
  EXPECT_FALSE(ok);

  // An address inside the block must be ignored, leaving the block allocated and still releasable
  // through its real start.
  dos::far_free(dyrtest::dos(),
                pc98::FarPtr::from_linear(block.linear() + 16));  // not a block's start
  EXPECT_TRUE(dos::far_block_allocated(dyrtest::dos()));
  dos::far_free(dyrtest::dos(), block);
  EXPECT_FALSE(dos::far_block_allocated(dyrtest::dos()));
  EXPECT_EQ(dos::far_free_bytes(dyrtest::dos()), 70001u);
}

TEST_F(FarMemoryTest, BlocksDoNotOverlapAndFreedRoomIsReused) {
  bool ok = false;
  pc98::FarPtr a = dos::far_alloc(dyrtest::dos(), 1000, ok);
  ASSERT_TRUE(ok);
  pc98::FarPtr b = dos::far_alloc(dyrtest::dos(), 200000, ok);
  ASSERT_TRUE(ok);
  EXPECT_GE(b.linear(), a.linear() + 1000);
  EXPECT_LE(b.linear() + 200000, ARENA_END);
  EXPECT_LT(b.off, 16);
  // b stays allocated, so c's 500 bytes have to go into the 1000-byte hole that a leaves in front
  // of it.
  dos::far_free(dyrtest::dos(), a);
  pc98::FarPtr c = dos::far_alloc(dyrtest::dos(), 500, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(c, a);
  dos::far_free(dyrtest::dos(), b);
  dos::far_free(dyrtest::dos(), c);
  // Neither 1000 nor 500 is a multiple of 16, so any rounding must be given back as well.
  EXPECT_EQ(dos::far_free_bytes(dyrtest::dos()), pc98::DEFAULT_FAR_MEMORY);
}

// The byte source's cursor: one step is offset + 1, a carry into the segment,
// then renormalisation. Over a block of more than 128 KB it must meet every
// byte, in order, across each 64 KB boundary, as the loader wrote them.
TEST_F(FarMemoryTest, NormalisedPointerWalksABlockBeyond128KB) {
  constexpr uint32_t BYTES = 200000;
  bool ok = false;
  pc98::FarPtr start = dos::far_alloc(dyrtest::dos(), BYTES, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(start, start.normalised());

  std::vector<uint8_t> bytes(BYTES);
  // Folding in i >> 16 makes bytes 64 KB apart differ: index 0 gives 0, index 65536 gives 1. A
  // pointer that wrapped within its segment would therefore be caught.
  for (uint32_t i = 0; i < BYTES; ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
  auto& m = dyrtest::pb().machine;
  // Three pieces of 60000 bytes, then the remaining 20000.
  for (uint32_t offset = 0; offset < BYTES; offset += 60000) {
    pc98::FarPtr dst = pc98::FarPtr::from_linear(start.linear() + offset);
    m.write_block(dst, bytes.data() + offset, std::min<uint32_t>(60000, BYTES - offset));
  }

  pc98::FarPtr p = start;
  int boundaries = 0;
  for (uint32_t i = 0; i < BYTES; ++i) {
    ASSERT_EQ(m.peek(p), bytes[i]) << "byte " << i;
    uint32_t before = p.linear();
    p.off = static_cast<uint16_t>(p.off + 1);
    // Adding 0x1000 to the segment moves on 64 KB, which is what the wrapped offset lost:
    // 2000:FFFF steps to 3000:0000.
    if (p.off == 0) p.seg = static_cast<uint16_t>(p.seg + 0x1000);
    p = p.normalised();
    ASSERT_EQ(p.linear(), before + 1);
    if ((p.linear() & 0xFFFF) == 0) ++boundaries;
  }
  // 200000 bytes exceed 2 * 65536 = 131072, so the walk meets at least two boundaries wherever the
  // block starts.
  EXPECT_GE(boundaries, 2);
}

}  // namespace
