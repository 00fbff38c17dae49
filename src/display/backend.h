// The display and timer back end: machine detection, the four operation
// slots through which the player reaches the screen and the timer (their
// records are in state/records.h), and frame_done, the flag the timer's
// completion sets.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "state/records.h"

namespace dyr {

// Sets frame_done and wakes the wait for it (await_completion). Called by
// the completion routines, which run on the timer's thread.
void set_frame_done(Playback& pb);
// The completion routine of the frame timer on both machines, as a far
// procedure of pb's machine: set_frame_done.
pc98::FarPtr register_frame_timer_expired(Playback& pb);

// The standard machine's plane operations (standard_planes.h, included at
// the end): called directly, and so inline, when the slot holds them.
inline void standard_put_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value);
inline void standard_xor_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value);
// Between two tests of frame_done: returns once the completion may have set
// it. With a timer thread that is a wait on the flag; on a host without
// threads (a web page) the machine's clock runs on this thread meanwhile,
// and the host has its turns (pc98::IntervalTimer::idle).
void await_completion(Playback& pb);

inline void put_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value) {
  if (pb.display.plane_slots == PlaneSlots::standard) [[likely]]
    return standard_put_plane_byte(pb, plane, offset, value);
  pb.display.slots.put_plane_byte(pb, plane, offset, value);
}
inline void xor_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value) {
  if (pb.display.plane_slots == PlaneSlots::standard) [[likely]]
    return standard_xor_plane_byte(pb, plane, offset, value);
  pb.display.slots.xor_plane_byte(pb, plane, offset, value);
}
// The monitor learns of plane bytes once per run of them: the standard
// machine's plane operations store their byte and nothing more, and a
// procedure that calls the plane operations holds a PlaneRun, which tells the
// monitor (the change flag and the window's wake-up) when it ends, however
// the procedure returns. A presenter that samples during the run may see
// part of it, as it may see part of a frame at any time; the run's end makes
// it sample again. (The high-resolution window tells the monitor of each
// byte itself; the run's end adds one notice.)
void planes_written(Playback& pb);
struct PlaneRun {
  explicit PlaneRun(Playback& pb) : pb_(pb) {}
  PlaneRun(const PlaneRun&) = delete;
  PlaneRun& operator=(const PlaneRun&) = delete;
  ~PlaneRun() { planes_written(pb_); }

 private:
  Playback& pb_;
};

inline void set_palette_entry(Playback& pb, uint16_t index, ColourRecord colour) {
  pb.display.slots.set_palette_entry(pb, index, colour);
}
inline void start_frame_timer(Playback& pb, uint16_t count) {
  pb.display.slots.start_frame_timer(pb, count);
}

// How the back end of a machine of this kind numbers the player's colours
// on the hardware: the hardware's colour number (its palette register, and
// the planes' bits) for each of the player's. The player's own on the
// standard machine. Whoever reads the monitor in the player's terms (the
// dumps, the renderer) maps the hardware back through it.
const std::array<uint8_t, 16>& hardware_colour_numbers(pc98::MachineKind kind);

// Reads the reset-jump segment word at FFFF:0003 and keeps the kind.
uint8_t detect_machine(Playback& pb);
void init_standard_display(Playback& pb);
void init_hires_display(Playback& pb);
// The start-up dispatch: detect_machine, then the kind's start-up routine;
// an unsupported machine ends the process with status 1, printing nothing.
void start_display(Playback& pb);

}  // namespace dyr

#include "display/standard_planes.h"  // IWYU pragma: keep
