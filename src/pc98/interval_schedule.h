// Where a real-clock interval starts counting.
//
// On the machine the program re-arms the timer within microseconds of the
// interrupt, so an animation's frames follow their ideal schedule. A host
// thread raises the interrupt a fraction of a millisecond after each deadline
// (more on a busy host), and the player needs another moment to wake on the
// completion; counting each new interval from that late re-arm would add
// those latencies up, frame after frame.
//
// The rule: a start that comes within one tick of the moment the last
// interval's interrupt was raised (the program's own time since it was told)
// counts from that interval's ideal end, so host latency never reaches the
// schedule. A start that comes later (the program spent more than a tick
// after the interrupt, for instance decoding a frame that took longer than its
// interval) counts from the moment it comes, so that frame is late as it would
// be on the machine; being ahead of the machine is bounded by that one tick.
// When the host raised the interrupt late, the new deadline counted that way
// may already have passed; it then runs out at once, which catches the
// schedule up. It is never set more than one tick before the start, so after
// a long stall of the host the schedule goes on from the stall (one interval
// at once) instead of playing all the missed intervals in a burst. A start
// with no interval run out since the previous start (the first one, or one
// replacing an interval that has not run out) counts from the moment it comes.
//
// Times are machine time in nanoseconds since power-on (host time less the
// time the clock stood frozen).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "pc98/machine.h"

namespace pc98 {

enum class RearmRule : uint8_t {
  ideal_schedule,  // the rule above
  from_rearm,      // every interval counts from its start (the benchmarks' baseline)
};

class IntervalSchedule {
 public:
  using Time = std::chrono::nanoseconds;

  explicit IntervalSchedule(RearmRule rule = RearmRule::ideal_schedule) : rule_(rule) {}

  void set_rule(RearmRule rule) { rule_ = rule; }

  // A start at now of count_ticks: returns the new interval's deadline.
  Time start(Time now, uint16_t count_ticks) {
    length_ = int64_t{count_ticks} * ONE_TICK;
    deadline_ = now + length_;
    if (rule_ == RearmRule::ideal_schedule && raised_ && now >= *raised_ &&
        now - *raised_ <= ONE_TICK) {
      deadline_ = std::max(now - ONE_TICK, ideal_end_ + length_);
    }
    raised_.reset();
    return deadline_;
  }

  // The interval started last has run out and its interrupt was raised at
  // raised: its deadline becomes the ideal time the next start may count from.
  void expired(Time raised) {
    ideal_end_ = deadline_;
    raised_ = raised;
  }

  Time deadline() const { return deadline_; }
  // The deadline a start right after the last expiry, of the same count as
  // the last, would get.
  Time same_again_deadline() const { return deadline_ + length_; }

 private:
  static constexpr Time ONE_TICK = std::chrono::milliseconds(TICK_MS);
  RearmRule rule_;
  Time deadline_{0};
  Time length_{0};
  Time ideal_end_{0};           // of the interval that ran out last
  std::optional<Time> raised_;  // its interrupt, until the next start
};

}  // namespace pc98
