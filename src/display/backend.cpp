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

namespace {

// The wait for frame_done sleeps on the playback's completions word. On
// Linux the wait is the futex itself, so that a frame's wait costs one sleep
// and one wake-up (the library's wait on an atomic spins and yields the
// processor first, a dozen system calls a frame at a hundred frames a
// second).
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4);

void sleep_while_unchanged(std::atomic<uint32_t>& completions, uint32_t seen) {
#ifdef __linux__
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&completions), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
#else
  completions.wait(seen);
#endif
}

void wake_sleepers(std::atomic<uint32_t>& completions) {
#ifdef __linux__
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&completions), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
#else
  completions.notify_all();
#endif
}

}  // namespace

void set_frame_done(Playback& pb) {
  pb.frame_done.store(1);
  pb.completions.fetch_add(1);
  wake_sleepers(pb.completions);
}

pc98::FarPtr register_frame_timer_expired(Playback& pb) {
  return pb.machine.register_far_proc([&pb](pc98::Regs&) { set_frame_done(pb); });
}

uint8_t detect_machine(Playback& pb) {
  const uint16_t segment = pb.machine.peek16(RESET_JUMP_SEGMENT);
  uint8_t kind = MACHINE_UNSUPPORTED;
  if (segment == 0xFD80) {
    kind = MACHINE_STANDARD;
  } else if (segment == 0xF8F0) {
    kind = MACHINE_STANDARD;
  } else if (segment == 0xFC00) {
    kind = MACHINE_HIRES;
  }
  pb.display.machine_kind = kind;
  return kind;
}

void start_display(Playback& pb) {
  switch (detect_machine(pb)) {
    case MACHINE_STANDARD:
      init_standard_display(pb);
      break;
    case MACHINE_HIRES:
      init_hires_display(pb);
      break;
    default:
      dos::exit_process(pb.dos, 1);  // no message, no console sequence
  }
}

const std::array<uint8_t, 16>& hardware_colour_numbers(pc98::MachineKind kind) {
  static constexpr std::array<uint8_t, 16> same = {0, 1, 2,  3,  4,  5,  6,  7,
                                                   8, 9, 10, 11, 12, 13, 14, 15};
  return pc98::is_hires(kind) ? hires_colour_map : same;
}

void planes_written(Playback& pb) {
  pb.machine.planes_written();
}

void await_completion(Playback& pb) {
  pc98::IntervalTimer& timer = pb.machine.timer();
  if (pb.machine.has_host_turn()) {
    timer.idle();
  } else {
    // A completion after this load changes the word, and the sleep does not
    // begin; one before it has set the flag.
    const uint32_t seen = pb.completions.load();
    if (pb.frame_done.load() == 0) sleep_while_unchanged(pb.completions, seen);
  }
}

}  // namespace dyr
