// The census: a layer in the two plane slots that notes what a decoder's
// plane operations reach (how many calls, which planes, the first one outside
// a rectangle of the screen) and then draws through the standard back end,
// or draws nothing. A tool that walks a file through the player's own
// decoders puts it in the slots to learn what each record does.
//
// Its operations are plain slot operations; the plane writers of
// plane_writer.h recognise them, as they recognise the standard back end's,
// and take a decoder's run of them inline (CensusPlanes, which the two
// operations use for their one call each).
#pragma once

#include <cstdint>

namespace dyr {

struct PlaneCensus {
  // The calls since the last reset_census_counts.
  uint32_t writes = 0;         // put and xor calls
  uint8_t planes = 0;          // bit p: plane p was written
  bool outside = false;        // a call's offset fell outside the rectangle
  uint16_t first_outside = 0;  // that offset
  // The rectangle: the first `lines` lines of the screen, their first
  // `columns` bytes. Offsets below watch_from lie inside it and are not
  // looked at; set_census_watch sets it.
  uint32_t columns = 0;
  uint32_t lines = 0;
  uint32_t watch_from = 0x10000;  // above every offset: nothing is looked at
  bool watching = false;          // set_census_watch
  // Whether the calls go on to the standard back end.
  bool draw = true;
};
extern PlaneCensus census;

void census_put_plane_byte(uint16_t plane, uint16_t offset, uint8_t value);
void census_xor_plane_byte(uint16_t plane, uint16_t offset, uint8_t value);

// Puts the census into the plane slots, over the standard back end (which
// must be in them), with nothing counted and nothing watched.
void install_census();
void reset_census_counts();
// Whether offsets are looked at: while on, and until one has fallen outside,
// every call's offset is checked against the rectangle.
void set_census_watch(bool on);

namespace census_detail {

// A call at or past watch_from: outside when its line is at or past the last
// one or its column past the rectangle's columns; the first one outside is
// kept and the watch ends.
void look_closer(uint16_t offset);

}  // namespace census_detail

void reset_census_state();

}  // namespace dyr
