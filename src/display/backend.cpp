// Machine detection, the start-up dispatch and the timer completion both
// back ends register.
#include "display/backend.h"

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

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

namespace {

// The word the wait for frame_done sleeps on, bumped after every setting of
// the flag: one byte is too small for the host's wait. On Linux the wait is
// the futex itself, so that a frame's wait costs one sleep and one wake-up
// (the library's wait on an atomic spins and yields the processor first, a
// dozen system calls a frame at a hundred frames a second).
std::atomic<uint32_t> completions{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof completions == 4);

void sleep_while_unchanged(uint32_t seen) {
#ifdef __linux__
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&completions), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
#else
  completions.wait(seen);
#endif
}

void wake_sleepers() {
#ifdef __linux__
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&completions), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
#else
  completions.notify_all();
#endif
}

}  // namespace

void set_frame_done() {
  frame_done.store(1);
  completions.fetch_add(1);
  wake_sleepers();
}

void frame_timer_expired(pc98::Regs&) {
  set_frame_done();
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
    // A completion after this load changes the word, and the sleep does not
    // begin; one before it has set the flag.
    const uint32_t seen = completions.load();
    if (frame_done.load() == 0) sleep_while_unchanged(seen);
  }
}

void reset_backend_state() {
  reset_standard_state();
  reset_hires_state();
  reset_census_state();
}

}  // namespace dyr
