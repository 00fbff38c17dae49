// Three ways for the player's plain procedures to reach the records of their
// playback, each built into a shared library as libdyr is: the playback
// passed to every procedure (explicit), a playback bound to the running
// thread (thread_local), and the records as process globals (the player
// before it had instances). Each decodes the same run lists into the same
// planes, its procedures shaped like the player's: read_byte per byte, the
// records read through the way in for each step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ctxbench {

struct Records {
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  bool ended = false;
  uint16_t origin = 0;
  uint8_t* planes[4] = {};
  uint32_t dropped = 0;
};

// Each returns the number of plane bytes written.
uint64_t decode_explicit(Records& r);
uint64_t decode_thread_bound(Records& r);  // binds r to the thread, then decodes
uint64_t decode_global(Records& r);        // copies r in and out of the globals

}  // namespace ctxbench
