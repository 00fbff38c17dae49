// How early the timer thread wakes before a deadline, to spend the rest of
// the way in a short spin: a host wakes a sleeping thread late, by a tenth of
// a millisecond or so even when idle (more inside a virtual machine), and a
// sleep that ends that much early and then spins lands on the deadline.
//
// The lead is learnt from the thread's own recent timed sleeps: the lateness
// that a quarter of them stayed below, at most MOST. So about a quarter of the
// wakes spin, each for less than the lead, and the others are late by less
// than they would be without it; a host that wakes on time (or whose wakes
// are all over the place) gets a short lead or none, and little spinning.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pc98 {

class WakeLead {
 public:
  static constexpr std::chrono::nanoseconds MOST{300'000};
  static constexpr size_t KEPT = 16;  // the sleeps it learns from

  // A timed sleep that ended by itself, late by this much (or early: less
  // than 0).
  void woke(std::chrono::nanoseconds late) {
    samples_[next_] = late.count();
    next_ = (next_ + 1) % KEPT;
    if (count_ < KEPT) ++count_;
    if (count_ < KEPT) return;  // too few to tell yet: no lead
    std::array<int64_t, KEPT> sorted = samples_;
    std::nth_element(sorted.begin(), sorted.begin() + KEPT / 4, sorted.end());
    lead_ = std::chrono::nanoseconds(std::clamp<int64_t>(sorted[KEPT / 4], 0, MOST.count()));
  }
  std::chrono::nanoseconds lead() const { return lead_; }

 private:
  std::array<int64_t, KEPT> samples_{};
  size_t count_ = 0;
  size_t next_ = 0;
  std::chrono::nanoseconds lead_{0};
};

}  // namespace pc98
