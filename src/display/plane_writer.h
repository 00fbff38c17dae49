// The plane writers: how a decoder's run of plane operations reaches the
// back end in the slots. Which back end that is, the display state says
// (DisplayState::plane_slots, noted by whoever fills the plane slots).
//
// A decoder that writes many plane bytes in a row takes a writer for the
// whole run with with_plane_writer and makes each of its plane operations
// through it: one operation of the slots' back end per byte, as through the
// wrappers of backend.h. The writer looks at the slots once, when the run
// starts. For the standard back end and the census it then makes the
// operation inline, with what that reads for every byte (the machine's
// memory, the picture origin, the planes' addresses, the census's watch)
// taken once into the writer: a byte stored to memory could be any of those
// as far as the compiler knows, so through the wrappers it reads them all
// again for each byte. Any other back end is called through the slots.
//
// Nothing that a run calls may change the slots, the picture origin or the
// census's settings.
#pragma once

#include <cstdint>
#include <type_traits>

#include "display/backend.h"
#include "display/census.h"
#include "display/plane_address.h"
#include "display/standard_planes.h"

namespace dyr {

// The census's two operations (census.h), its counts kept in the writer and
// added to the census by finish(), when the run ends. A copy of the writer
// carries the counts made so far. Draw: whether the census draws (taken once,
// as the census's setting cannot change during a run).
template <bool Draw>
class CensusPlanes {
 public:
  explicit CensusPlanes(Playback& pb)
      : standard_(pb), watch_from_(pb.census.watch_from), census_(&pb.census) {}
  // A census that does not draw has no standard writer to keep.
  struct NoPlanes {
    explicit NoPlanes(Playback&) {}
  };
  void finish() const {
    PlaneCensus& census = *census_;
    census.writes += writes_;
    for (int p = 0; p < 4; ++p)
      if (seen_[p]) census.planes |= static_cast<uint8_t>(1u << p);
  }

  [[gnu::always_inline]] void put(uint16_t plane, uint16_t offset, uint8_t value) {
    note(plane, offset);
    if constexpr (Draw) standard_.put(plane, offset, value);
  }
  [[gnu::always_inline]] void xor_byte(uint16_t plane, uint16_t offset, uint8_t value) {
    note(plane, offset);
    if constexpr (Draw) standard_.xor_byte(plane, offset, value);
  }

 private:
  [[gnu::always_inline]] void note(uint16_t plane, uint16_t offset) {
    ++writes_;
    // A store of a constant, not an OR into one byte: four of those in a
    // row would wait for each other.
    seen_[plane & 3] = true;
    if (offset >= watch_from_) [[unlikely]] {
      watch_from_ = census_detail::look_closer(*census_, offset);
    }
  }

  [[no_unique_address]] std::conditional_t<Draw, StandardPlanes, NoPlanes> standard_;
  uint32_t writes_ = 0;
  uint32_t watch_from_;
  bool seen_[4] = {};  // by plane
  PlaneCensus* census_;
};

// Any other back end, through the slots.
class SlotPlanes {
 public:
  explicit SlotPlanes(Playback& pb)
      : pb_(&pb), put_(pb.display.slots.put_plane_byte), xor_(pb.display.slots.xor_plane_byte) {}
  void put(uint16_t plane, uint16_t offset, uint8_t value) { put_(*pb_, plane, offset, value); }
  void xor_byte(uint16_t plane, uint16_t offset, uint8_t value) {
    xor_(*pb_, plane, offset, value);
  }

 private:
  Playback* pb_;
  PlaneOp put_;
  PlaneOp xor_;
};

// Calls body(writer) with the writer for the back end in the slots, and
// tells the monitor when it returns (a PlaneRun). A body may work on a copy
// of the writer, given it back before it returns.
template <class Body>
decltype(auto) with_plane_writer(Playback& pb, Body&& body) {
  const PlaneRun run(pb);
  const PlaneSlots kind = pb.display.plane_slots;
  if (kind == PlaneSlots::standard) [[likely]] {
    StandardPlanes planes(pb);
    return body(planes);
  }
  if (kind == PlaneSlots::census) {
    const auto counted = [&body](auto writer) -> decltype(auto) {
      struct Finish {
        const decltype(writer)& counts;
        ~Finish() { counts.finish(); }
      } finish{writer};
      return body(writer);
    };
    if (pb.census.draw) return counted(CensusPlanes<true>{pb});
    return counted(CensusPlanes<false>{pb});
  }
  SlotPlanes planes(pb);
  return body(planes);
}

}  // namespace dyr
