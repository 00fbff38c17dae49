#include "display/census.h"

#include <algorithm>

#include "display/backend.h"
#include "display/plane_writer.h"

namespace dyr {

PlaneCensus census;

namespace {

void update_watch_from() {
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

void look_closer(uint16_t offset) {
  if (offset / 80u >= census.lines || offset % 80u >= census.columns) {
    census.outside = true;
    census.first_outside = offset;
    update_watch_from();
  }
}

}  // namespace census_detail

namespace {

// One call through a census writer, drawing or not as the census says.
template <class Call>
void one_call(Call call) {
  if (census.draw) {
    CensusPlanes<true> writer;
    call(writer);
    writer.finish();
  } else {
    CensusPlanes<false> writer;
    call(writer);
    writer.finish();
  }
}

}  // namespace

void census_put_plane_byte(uint16_t plane, uint16_t offset, uint8_t value) {
  one_call([&](auto& writer) { writer.put(plane, offset, value); });
}

void census_xor_plane_byte(uint16_t plane, uint16_t offset, uint8_t value) {
  one_call([&](auto& writer) { writer.xor_byte(plane, offset, value); });
}

void install_census() {
  census = PlaneCensus{};
  display.slots.put_plane_byte = census_put_plane_byte;
  display.slots.xor_plane_byte = census_xor_plane_byte;
}

void reset_census_counts() {
  census.writes = 0;
  census.planes = 0;
  census.outside = false;
  census.first_outside = 0;
  update_watch_from();
}

void set_census_watch(bool on) {
  census.watching = on;
  update_watch_from();
}

void reset_census_state() {
  census = PlaneCensus{};
}

}  // namespace dyr
