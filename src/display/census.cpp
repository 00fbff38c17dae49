#include "display/census.h"

#include <algorithm>

#include "display/backend.h"
#include "display/plane_writer.h"

namespace dyr {

namespace {

void update_watch_from(PlaneCensus& census) {
  if (!census.watching || census.outside) {
    census.watch_from = 0x10000;
  } else {
    // Every offset below lines x 80 is on a line inside, and in a narrower
    // rectangle so are the first line's columns.
    census.watch_from =
        std::min(census.lines * 80u, census.columns < 80 ? census.columns : 0x10000u);
  }
}

}  // namespace

namespace census_detail {

void look_closer(PlaneCensus& census, uint16_t offset) {
  if (offset / 80u >= census.lines || offset % 80u >= census.columns) {
    census.outside = true;
    census.first_outside = offset;
    update_watch_from(census);
  }
}

}  // namespace census_detail

namespace {

// One call through a census writer, drawing or not as the census says.
template <class Call>
void one_call(Playback& pb, Call call) {
  if (pb.census.draw) {
    CensusPlanes<true> writer(pb);
    call(writer);
    writer.finish();
  } else {
    CensusPlanes<false> writer(pb);
    call(writer);
    writer.finish();
  }
}

}  // namespace

void census_put_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value) {
  one_call(pb, [&](auto& writer) { writer.put(plane, offset, value); });
}

void census_xor_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value) {
  one_call(pb, [&](auto& writer) { writer.xor_byte(plane, offset, value); });
}

void install_census(Playback& pb) {
  pb.census = PlaneCensus{};
  pb.display.slots.put_plane_byte = census_put_plane_byte;
  pb.display.slots.xor_plane_byte = census_xor_plane_byte;
  pb.display.plane_slots = PlaneSlots::census;
}

void reset_census_counts(Playback& pb) {
  PlaneCensus& census = pb.census;
  census.writes = 0;
  census.planes = 0;
  census.outside = false;
  census.first_outside = 0;
  update_watch_from(census);
}

void set_census_watch(Playback& pb, bool on) {
  pb.census.watching = on;
  update_watch_from(pb.census);
}

}  // namespace dyr
