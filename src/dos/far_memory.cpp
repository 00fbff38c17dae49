// Far memory: blocks of paragraphs in the simulated conventional memory, from
// the arena's first segment up to the free figure the machine was configured
// with. Blocks start on a paragraph boundary, so their start is a normalised
// far pointer with offset 0; first fit; the free figure is the largest gap.
#include <algorithm>
#include <map>
#include <mutex>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace {

constexpr uint32_t PARAGRAPH = 16;
constexpr uint32_t ARENA_START = uint32_t{pc98::layout::FAR_ARENA_SEG} << 4;

}  // namespace

struct Arena {
  std::mutex mutex;
  uint32_t limit_bytes = pc98::DEFAULT_FAR_MEMORY;  // the arena's end is ARENA_START + limit
  std::map<uint32_t, uint32_t> blocks;              // linear start -> bytes reserved
};

std::shared_ptr<Arena> make_arena(uint32_t free_bytes) {
  auto a = std::make_shared<Arena>();
  a->limit_bytes = std::min(free_bytes, pc98::layout::FAR_ARENA_BYTES);
  return a;
}

namespace {

uint32_t arena_end(const Arena& a) {
  return ARENA_START + a.limit_bytes;
}

// Calls visit(gap start, gap bytes) for each free gap in address order, until
// it returns true; gives whether it did.
template <typename Visit>
bool for_each_gap(const Arena& a, Visit visit) {
  uint32_t cursor = ARENA_START;
  for (const auto& [start, bytes] : a.blocks) {
    if (start > cursor && visit(cursor, start - cursor)) return true;
    cursor = std::max(cursor, start + bytes);
  }
  uint32_t end = arena_end(a);
  return end > cursor && visit(cursor, end - cursor);
}

}  // namespace

uint32_t far_free_bytes(Dos& dos) {
  Arena& a = *dos.state().arena;
  std::lock_guard lock(a.mutex);
  uint32_t largest = 0;
  for_each_gap(a, [&](uint32_t, uint32_t bytes) {
    largest = std::max(largest, bytes);
    return false;
  });
  return largest;
}

pc98::FarPtr far_alloc(Dos& dos, uint32_t bytes, bool& ok) {
  Arena& a = *dos.state().arena;
  std::lock_guard lock(a.mutex);
  ok = false;
  // A request for nothing still takes a paragraph, so every block has a start
  // of its own to be released by.
  uint32_t needed = std::max<uint32_t>(bytes, 1);
  if (needed > a.limit_bytes) return {};
  uint32_t reserved = (needed + PARAGRAPH - 1) / PARAGRAPH * PARAGRAPH;
  uint32_t found = 0;
  if (!for_each_gap(a, [&](uint32_t start, uint32_t gap) {
        found = start;
        return gap >= needed;
      })) {
    return {};
  }
  a.blocks.emplace(found, reserved);
  ok = true;
  return pc98::FarPtr::from_linear(found);
}

void far_free(Dos& dos, pc98::FarPtr start) {
  Arena& a = *dos.state().arena;
  std::lock_guard lock(a.mutex);
  a.blocks.erase(start.linear());  // a pointer that starts no block changes nothing
}

bool far_block_allocated(Dos& dos) {
  Arena& a = *dos.state().arena;
  std::lock_guard lock(a.mutex);
  return !a.blocks.empty();
}

void far_memory_reset(Dos& dos, uint32_t free_bytes) {
  Arena& a = *dos.state().arena;
  std::lock_guard lock(a.mutex);
  a.limit_bytes = std::min(free_bytes, pc98::layout::FAR_ARENA_BYTES);
  a.blocks.clear();
}

}  // namespace dos
