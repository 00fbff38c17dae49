// The smallest delta record: decoded by the player's own apply_delta_record
// it must give exactly the new screen, and no encoding of the same change
// may be shorter (checked against an exhaustive search on small changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <queue>
#include <random>

#include "anim/byte_source.h"
#include "decode/delta.h"
#include "dos/dos.h"
#include "lib/delta_encoder.h"
#include "pc98/machine.h"
#include "state/records.h"
#include "support/playback.h"
#include "support/recording_backend.h"

namespace {

using dyr::lib::Planes;
namespace dyrtool = dyr::lib;

struct Change {
  uint32_t position;
  std::array<uint8_t, 4> values;  // XOR per plane, 0: unchanged
};

Planes with_changes(const std::vector<Change>& changes) {
  Planes p = dyrtool::blank_planes();
  for (const Change& c : changes)
    for (int k = 0; k < 4; ++k) p[k][c.position] = c.values[k];
  return p;
}

// The fewest bytes of any run list that XORs exactly these changes, found by
// a shortest-path search over every run the format allows: each advance form
// (1..14 in the control byte, an operand byte 0..255, a word) with any plane
// mask, move-only runs, runs that write zero bytes and several runs at one
// position. Runs go forward only (a word that wraps round could reach back,
// but never for fewer bytes than going straight on).
size_t brute_force_bytes(const std::vector<Change>& changes, uint32_t limit) {
  // State: position, index of the next change, planes of it already written.
  const size_t n = changes.size();
  auto id = [&](uint32_t pos, size_t k, unsigned done) { return (pos * (n + 1) + k) * 16 + done; };
  std::vector<size_t> best(size_t{limit + 1} * (n + 1) * 16, std::numeric_limits<size_t>::max());
  using Item = std::pair<size_t, size_t>;  // cost, state
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  best[id(0, 0, 0)] = 0;
  queue.push({0, id(0, 0, 0)});
  while (!queue.empty()) {
    const auto [cost, state] = queue.top();
    queue.pop();
    if (cost != best[state]) continue;
    const unsigned done = state % 16;
    const size_t k = state / 16 % (n + 1);
    const uint32_t pos = static_cast<uint32_t>(state / 16 / (n + 1));
    if (k == n) return cost + 2;  // the end of the list and the palette flag
    for (uint32_t target = pos; target <= limit; ++target) {
      const uint32_t gap = target - pos;
      // Operand bytes of each form that reaches target; the byte form with
      // mask 0 would be the control byte 0x00, the end of the list.
      for (int form = 0; form < 3; ++form) {
        if (form == 0 && (gap < 1 || gap > 14)) continue;
        if (form == 1 && gap > 255) continue;
        const size_t operand = static_cast<size_t>(form);
        for (unsigned mask = 0; mask < 16; ++mask) {
          if (form == 1 && mask == 0) continue;
          if (mask == 0 && gap == 0) continue;
          size_t next_k = k;
          unsigned next_done = done;
          const bool at_change = k < n && changes[k].position == target;
          if (!at_change && mask != 0 && std::popcount(mask) > 1) continue;  // only zeros written
          if (!at_change && target > changes[k].position) continue;          // a change passed by
          if (at_change) {
            unsigned need = 0;
            for (int p = 0; p < 4; ++p)
              if (changes[k].values[p]) need |= 8u >> p;
            // Writing a plane twice, or one that does not change, is allowed
            // only as a zero byte; a plane written once takes its value.
            if ((mask & done) != 0) continue;
            next_done = done | (mask & need);
            if (next_done == need) {
              next_k = k + 1;
              next_done = 0;
            }
          } else if (done != 0) {
            continue;  // left a change half written
          }
          const size_t c = cost + 1 + operand + std::popcount(mask);
          const size_t s = id(target, next_k, next_done);
          if (c < best[s]) {
            best[s] = c;
            queue.push({c, s});
          }
        }
      }
    }
  }
  return std::numeric_limits<size_t>::max();
}

class DeltaEncoderTest : public dyrtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    dyrtest::install_recording_backend();
  }

  // What the player's decoder makes of the payload, starting from blank planes.
  Planes decoded(const std::vector<uint8_t>& payload) {
    dyrtest::recording() = dyrtest::Recording{};
    dyrtest::feed_stream(payload);
    dyr::apply_delta_record(dyrtest::pb());
    EXPECT_FALSE(dyr::end_of_stream(dyrtest::pb()));
    Planes out = dyrtool::blank_planes();
    for (int p = 0; p < 4; ++p)
      std::copy_n(dyrtest::recording().planes[p].begin(), dyrtool::PLANE_BYTES, out[p].begin());
    return out;
  }
};

TEST_F(DeltaEncoderTest, RandomSmallChangesAreMinimalAndDecodeExactly) {
  std::mt19937 rng(1234);
  const uint32_t limit = 420;  // gaps across the 14 and 255 boundaries
  for (int trial = 0; trial < 60; ++trial) {
    const int count = 1 + static_cast<int>(rng() % 4);
    std::vector<uint32_t> positions;
    while (static_cast<int>(positions.size()) < count) {
      // Mostly near the boundaries that change the advance form.
      static const uint32_t spots[] = {0, 1, 13, 14, 15, 16, 28, 29, 255, 256, 257, 270, 400};
      const uint32_t p = rng() % 2 ? spots[rng() % std::size(spots)] : rng() % limit;
      if (std::find(positions.begin(), positions.end(), p) == positions.end())
        positions.push_back(p);
    }
    std::sort(positions.begin(), positions.end());
    std::vector<Change> changes;
    for (uint32_t p : positions) {
      Change c{p, {}};
      const unsigned mask = 1 + rng() % 15;
      for (int k = 0; k < 4; ++k)
        if (mask & (8u >> k)) c.values[k] = static_cast<uint8_t>(1 + rng() % 255);
      changes.push_back(c);
    }
    const Planes to = with_changes(changes);
    const std::vector<uint8_t> payload =
        dyrtool::delta_payload(dyrtool::blank_planes(), to, nullptr);
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_EQ(payload.size(), brute_force_bytes(changes, limit));
    EXPECT_EQ(decoded(payload), to);
  }
}

// The boundaries of the advance forms, and the first position, which only
// the operand byte 0 reaches.
TEST_F(DeltaEncoderTest, AdvanceFormAtEachBoundary) {
  struct Case {
    uint32_t position;
    std::vector<uint8_t> run;
  };
  const Case cases[] = {
      {0, {0x08, 0x00, 0x5A}},   // write at the origin: 0x0M 0x00
      {14, {0xE8, 0x5A}},        // the longest advance in the control byte
      {15, {0x08, 0x0F, 0x5A}},  // one operand byte
      {255, {0x08, 0xFF, 0x5A}},
      {256, {0xF8, 0x00, 0x01, 0x5A}},  // the word form
      {31999, {0xF8, 0xFF, 0x7C, 0x5A}},
  };
  for (const Case& c : cases) {
    const Planes to = with_changes({{c.position, {0x5A, 0, 0, 0}}});
    EXPECT_EQ(dyrtool::smallest_run_list(dyrtool::blank_planes(), to), c.run) << c.position;
  }
}

TEST_F(DeltaEncoderTest, PaletteBlockOnlyWhenGiven) {
  const Planes same = dyrtool::blank_planes();
  EXPECT_EQ(dyrtool::delta_payload(same, same, nullptr), (std::vector<uint8_t>{0, 0}));
  dyrfile::Palette palette{};
  palette[1] = {15, 0, 0};
  const std::vector<uint8_t> with = dyrtool::delta_payload(same, same, &palette);
  ASSERT_EQ(with.size(), 50u);
  EXPECT_EQ(with[1], 0xFF);
  EXPECT_EQ(with[5], 15);  // entry 1, red
}

}  // namespace
