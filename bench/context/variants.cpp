#include "context/variants.h"

namespace ctxbench {

namespace {

constexpr uint16_t PLANE_SHOWN_BYTES = 32000;

// The ways in. Each procedure takes one as its first argument: the
// explicit one carries the playback, the other two are empty and find the
// records themselves, as a thread-bound instance or a global would.
struct Explicit {
  Records& pb;
  Records& rec() const { return pb; }
};

thread_local Records* current = nullptr;
struct ThreadBound {
  Records& rec() const { return *current; }
};

Records global_records;
struct Global {
  Records& rec() const { return global_records; }
};

// The decoder, its procedures shaped like the player's.
template <class In>
inline int16_t read_byte(In in) {
  Records& r = in.rec();
  if (r.next == r.end) {
    r.ended = true;
    return -1;
  }
  return *r.next++;
}

template <class In>
inline void xor_plane_byte(In in, uint16_t plane, uint16_t offset, uint8_t value) {
  Records& r = in.rec();
  const uint16_t a = static_cast<uint16_t>(r.origin + offset);
  if (plane > 3 || a >= PLANE_SHOWN_BYTES) {
    ++r.dropped;
    return;
  }
  r.planes[plane][a] ^= value;
}

template <class In>
uint64_t run_list(In in) {
  uint64_t written = 0;
  uint16_t position = 0;
  for (;;) {
    const int16_t control = read_byte(in);
    if (control <= 0) return written;
    const int advance = control >> 4;
    if (advance == 0) {
      const int16_t more = read_byte(in);
      if (more < 0) return written;
      position = static_cast<uint16_t>(position + more);
    } else {
      position = static_cast<uint16_t>(position + advance);
    }
    for (uint16_t p = 0; p < 4; ++p) {
      if ((control & (8 >> p)) == 0) continue;
      const int16_t v = read_byte(in);
      if (v < 0) return written;
      xor_plane_byte(in, p, position, static_cast<uint8_t>(v));
      ++written;
    }
  }
}

}  // namespace

uint64_t decode_explicit(Records& r) {
  return run_list(Explicit{r});
}

uint64_t decode_thread_bound(Records& r) {
  current = &r;
  const uint64_t n = run_list(ThreadBound{});
  current = nullptr;
  return n;
}

uint64_t decode_global(Records& r) {
  global_records = r;
  const uint64_t n = run_list(Global{});
  r = global_records;
  return n;
}

}  // namespace ctxbench
