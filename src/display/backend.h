// The display and timer back end: machine detection, the four operation
// slots through which the player reaches the screen and the timer, and
// frame_done, the flag the timer's completion sets.
#pragma once

#include <atomic>
#include <cstdint>

namespace pc98 {
struct Regs;
}

namespace dyr {

enum MachineKindValue : uint8_t {
  MACHINE_STANDARD = 0,
  MACHINE_HIRES = 1,
  MACHINE_UNSUPPORTED = 2
};

struct ColourRecord {
  uint8_t red = 0, green = 0, blue = 0;
};

using PlaneOp = void (*)(uint16_t plane, uint16_t offset, uint8_t value);
using PaletteOp = void (*)(uint16_t index, ColourRecord colour);
using TimerOp = void (*)(uint16_t count);

// The four operation slots, filled once by the start-up routine of the
// machine kind. They are the player's only indirect calls.
struct OperationSlots {
  TimerOp start_frame_timer = nullptr;
  PlaneOp xor_plane_byte = nullptr;
  PlaneOp put_plane_byte = nullptr;
  PaletteOp set_palette_entry = nullptr;
};

struct DisplayState {
  uint8_t machine_kind = MACHINE_UNSUPPORTED;
  OperationSlots slots;
  // Plane accesses at addresses of 80 x 400 and above, dropped at the back
  // end's boundary (a damaged file can produce them).
  uint32_t dropped_accesses = 0;
};
extern DisplayState display;

// Shared with the completion routines, which run on the timer's thread.
extern std::atomic<uint8_t> frame_done;

// Sets frame_done and wakes the wait for it (await_completion).
void set_frame_done();
// The completion routine of the frame timer on both machines: set_frame_done.
void frame_timer_expired(pc98::Regs&);

// The standard machine's plane operations (standard_planes.h, included at
// the end): called directly, and so inline, when the slot holds them.
inline void standard_put_plane_byte(uint16_t plane, uint16_t offset, uint8_t value);
inline void standard_xor_plane_byte(uint16_t plane, uint16_t offset, uint8_t value);
// Between two tests of frame_done: returns once the completion may have set
// it. With a timer thread that is a wait on the flag; on a host without
// threads (a web page) the machine's clock runs on this thread meanwhile,
// and the host has its turns (pc98::IntervalTimer::idle).
void await_completion();

inline void put_plane_byte(uint16_t plane, uint16_t offset, uint8_t value) {
  const PlaneOp op = display.slots.put_plane_byte;
  if (op == standard_put_plane_byte) [[likely]]
    return standard_put_plane_byte(plane, offset, value);
  op(plane, offset, value);
}
inline void xor_plane_byte(uint16_t plane, uint16_t offset, uint8_t value) {
  const PlaneOp op = display.slots.xor_plane_byte;
  if (op == standard_xor_plane_byte) [[likely]]
    return standard_xor_plane_byte(plane, offset, value);
  op(plane, offset, value);
}
// The monitor learns of plane bytes once per run of them: the standard
// machine's plane operations store their byte and nothing more, and a
// procedure that calls the plane operations holds a PlaneRun, which tells the
// monitor (the change flag and the window's wake-up) when it ends, however
// the procedure returns. A presenter that samples during the run may see
// part of it, as it may see part of a frame at any time; the run's end makes
// it sample again. (The high-resolution window tells the monitor of each
// byte itself; the run's end adds one notice.)
void planes_written();
struct PlaneRun {
  PlaneRun() = default;
  PlaneRun(const PlaneRun&) = delete;
  PlaneRun& operator=(const PlaneRun&) = delete;
  ~PlaneRun() { planes_written(); }
};

inline void set_palette_entry(uint16_t index, ColourRecord colour) {
  display.slots.set_palette_entry(index, colour);
}
inline void start_frame_timer(uint16_t count) {
  display.slots.start_frame_timer(count);
}

// Reads the reset-jump segment word at FFFF:0003 and keeps the kind.
uint8_t detect_machine();
void init_standard_display();
void init_hires_display();
// The start-up dispatch: detect_machine, then the kind's start-up routine;
// an unsupported machine ends the process with status 1, printing nothing.
void start_display();

// Resets the back ends' own state (plane base table, pending completion,
// plane map); reset_state calls it.
void reset_backend_state();

}  // namespace dyr

#include "display/standard_planes.h"  // IWYU pragma: keep
