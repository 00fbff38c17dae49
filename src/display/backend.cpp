// Machine detection, the start-up dispatch and the timer completion both
// back ends register.
#include "display/backend.h"

#include "display/census.h"
#include "display/hires.h"
#include "display/standard.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "pc98/timer.h"

namespace dyr {

namespace {

// The segment half of the BIOS's reset jump at FFFF:0000.
constexpr pc98::FarPtr RESET_JUMP_SEGMENT{pc98::layout::RESET_SEG, 0x0003};

}  // namespace

DisplayState display;
std::atomic<uint8_t> frame_done{0};

void frame_timer_expired(pc98::Regs&) {
  frame_done.store(1);
  frame_done.notify_all();
}

uint8_t detect_machine() {
  const uint16_t segment = pc98::machine().peek16(RESET_JUMP_SEGMENT);
  uint8_t kind = MACHINE_UNSUPPORTED;
  if (segment == 0xFD80) {
    kind = MACHINE_STANDARD;
  } else if (segment == 0xF8F0) {
    kind = MACHINE_STANDARD;
  } else if (segment == 0xFC00) {
    kind = MACHINE_HIRES;
  }
  display.machine_kind = kind;
  return kind;
}

void start_display() {
  switch (detect_machine()) {
    case MACHINE_STANDARD:
      init_standard_display();
      break;
    case MACHINE_HIRES:
      init_hires_display();
      break;
    default:
      dos::exit_process(1);  // no message, no console sequence
  }
}

void planes_written() {
  pc98::machine().planes_written();
}

void await_completion() {
  pc98::IntervalTimer& timer = pc98::machine().timer();
  if (pc98::host_turn()) {
    timer.idle();
  } else {
    frame_done.wait(0);
  }
}

void reset_backend_state() {
  reset_standard_state();
  reset_hires_state();
  reset_census_state();
}

}  // namespace dyr
