/*
 * Counts single plane operations made through the slots, each with a short-lived writer whose
 * counts reach pb.census at finish; runs under with_plane_writer add to the same record without
 * these slot functions.
 */
#include "display/census.h"

#include "display/backend.h"
#include "display/plane_writer.h"

namespace dyr {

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
  // Left at standard, the wrappers in backend.h would draw directly and pass by the slots just
  // filled.
  pb.display.plane_slots = PlaneSlots::census;
}

void reset_census_counts(Playback& pb) {
  PlaneCensus& census = pb.census;
  census.writes = 0;
  census.planes = 0;
  census.outside = false;
  census.first_outside = 0;
  // Comes after outside is cleared, since it reads it: a watch that had ended starts again.
  census_detail::update_watch_from(census);
}

void set_census_watch(Playback& pb, bool on) {
  pb.census.watching = on;
  // If outside is still set, watch_from stays 0x10000, above any 16-bit offset, until a reset.
  census_detail::update_watch_from(pb.census);
}

}  // namespace dyr
