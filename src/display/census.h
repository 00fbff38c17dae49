// The census: a layer in the two plane slots that notes what a decoder's
// plane operations reach (how many calls, which planes, the first one outside
// a rectangle of the screen) and then draws through the standard back end,
// or draws nothing. A tool that walks a file through the player's own
// decoders puts it in the slots to learn what each record does.
//
// Its operations are plain slot operations; install_census notes them in
// the display state, so the plane writers of plane_writer.h take a
// decoder's run of them inline, as they do the standard back end's (CensusPlanes, which the two
// operations use for their one call each).
#pragma once

#include <algorithm>
#include <cstdint>

#include "state/records.h"

namespace dyr {

// The census's record (PlaneCensus) is the playback's pb.census.

void census_put_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value);
void census_xor_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value);

// Puts the census into the plane slots, over the standard back end (which
// must be in them), with nothing counted and nothing watched.
void install_census(Playback& pb);
void reset_census_counts(Playback& pb);
// Whether offsets are looked at: while on, and until one has fallen outside,
// every call's offset is checked against the rectangle.
void set_census_watch(Playback& pb, bool on);

namespace census_detail {

inline void update_watch_from(PlaneCensus& census) {
  if (!census.watching || census.outside) {
    census.watch_from = 0x10000;
  } else {
    // Every offset below lines x 80 is on a line inside, and in a narrower
    // rectangle so are the first line's columns.
    census.watch_from =
        std::min(census.lines * 80u, census.columns < 80 ? census.columns : 0x10000u);
  }
}

// A call at or past watch_from: outside when its line is at or past the last
// one or its column past the rectangle's columns; the first one outside is
// kept and the watch ends. Gives the watch's new start. Inline, though
// rarely taken: a call in a writer's run would keep every value the run
// holds in the few registers a call leaves alone.
inline uint32_t look_closer(PlaneCensus& census, uint16_t offset) {
  if (offset / 80u >= census.lines || offset % 80u >= census.columns) {
    census.outside = true;
    census.first_outside = offset;
    update_watch_from(census);
  }
  return census.watch_from;
}

}  // namespace census_detail

}  // namespace dyr
