// Where a real-clock interval starts counting.
//
// On the machine the program re-arms the timer within microseconds of the
// interrupt, so an animation's frames follow their ideal schedule. A host
// thread wakes a fraction of a millisecond after each deadline, and the player
// needs another moment to wake on the completion; counting each new interval
// from that late re-arm would add those latencies up, frame after frame.
//
// The rule: a start that comes within one tick of the ideal time of the
// interval that ran out last counts from that ideal time, so host latency
// never reaches the schedule. A start that comes later (the program spent more
// than a tick after the interrupt, for instance decoding a frame that took
// longer than its interval) counts from the moment it comes, so that frame is
// late as it would be on the machine; being ahead of the machine is bounded by
// that one tick. A start with no interval run out since the previous start (the
// first one, or one replacing an interval that has not run out) counts from
// the moment it comes.
//
// Times are machine time in nanoseconds since power-on (host time less the
// time the clock stood frozen).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "pc98/machine.h"

namespace pc98 {

enum class RearmRule : uint8_t {
  ideal_schedule,  // the rule above
  from_rearm,  // every interval counts from its start (the baseline the pacing benchmark compares)
};

class IntervalSchedule {
 public:
  using Time = std::chrono::nanoseconds;

  explicit IntervalSchedule(RearmRule rule = RearmRule::ideal_schedule) : rule_(rule) {}

  void set_rule(RearmRule rule) { rule_ = rule; }
  RearmRule rule() const { return rule_; }

  // A start at now of count_ticks: returns the new interval's deadline.
  Time start(Time now, uint16_t count_ticks) {
    Time origin = now;
    if (rule_ == RearmRule::ideal_schedule && last_expiry_ && now >= *last_expiry_ &&
        now - *last_expiry_ <= ONE_TICK) {
      origin = *last_expiry_;
    }
    last_expiry_.reset();
    length_ = uint64_t{count_ticks} * ONE_TICK;
    deadline_ = origin + length_;
    return deadline_;
  }

  // The interval started last has run out: its deadline becomes the ideal
  // time the next start may count from.
  void expired() { last_expiry_ = deadline_; }

  Time deadline() const { return deadline_; }
  // The deadline a start right after the last expiry, of the same count as
  // the last, would get.
  Time same_again_deadline() const { return deadline_ + length_; }

 private:
  static constexpr Time ONE_TICK = std::chrono::milliseconds(TICK_MS);
  RearmRule rule_;
  Time deadline_{0};
  Time length_{0};
  std::optional<Time> last_expiry_;
};

}  // namespace pc98
