// The interval timer: one one-shot interval at a time, counted in 10 ms
// ticks on the machine clock. When an interval runs out the machine "raises
// the interrupt": it takes the interrupt lock, traces "expire" and far-calls
// the routine it was given. The timer BIOS (int 1Ch AH=02h) and the
// high-resolution timer service (int 97h) both start intervals here.
#pragma once

#include <cstdint>
#include <memory>

#include "pc98/interval_schedule.h"
#include "pc98/machine.h"

namespace pc98 {

class IntervalTimer {
 public:
  IntervalTimer(Machine& machine, ClockKind clock);
  ~IntervalTimer();
  IntervalTimer(const IntervalTimer&) = delete;
  IntervalTimer& operator=(const IntervalTimer&) = delete;

  ClockKind clock() const;

  // Starts an interval of count ticks whose end far-calls routine. A new start
  // replaces an interval that has not run out. Real clock: the deadline is
  // absolute, count x 10 ms on the machine clock from where the schedule says
  // the interval starts (a re-arm right after an interrupt counts from the
  // ideal end of the interval that raised it; see interval_schedule.h).
  // Virtual clock: the machine clock advances by count x 10 ms and the
  // interval is due at once; the machine delivers it when interrupts are
  // enabled.
  void start(uint16_t count_ticks, FarPtr routine);

  // Real clock: how a start right after an expiry counts (default: on the
  // ideal schedule). The benchmarks set the baseline to compare with.
  void set_rearm_rule(RearmRule rule);

  // Cancels the interval and waits for a completion that is running. After it
  // returns, no routine runs again until the next start. Safe from any thread
  // but the timer's own, and safe to call more than once.
  void stop();

  // True while an interval has been started and its routine has not been called.
  bool running() const;

  // The machine clock in milliseconds since power-on. The real clock does not
  // advance while frozen.
  uint64_t now_ms() const;
  // Virtual clock only: moves the machine clock forward to ms (never back).
  void advance_to_ms(uint64_t ms);
  // Freezes or thaws the machine clock (the window's Pause key). A running
  // real-clock interval is shifted by the time spent frozen.
  void set_frozen(bool frozen);
  bool frozen() const;

  // Called by the machine: on the virtual clock, runs a due routine (under the
  // interrupt lock) when one is due. Returns whether one ran.
  bool deliver_due();

  // The player waiting for an interrupt, on a host without threads: delivers
  // an interval that is due, else gives the host the time up to the
  // interval's deadline. Returns at once on a host with threads, where the
  // caller blocks on what the interrupt changes.
  void idle();

  // Blocks the calling thread until the machine clock reaches ms (real clock:
  // sleeps; virtual clock: advances it). Used by blocking key reads that wait
  // for scripted keys.
  void wait_until_ms(uint64_t ms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc98
