// Where a real-clock interval starts counting, on made-up machine times: a
// re-arm within one tick of the interrupt counts from the ideal end of the
// interval that raised it, so host latency never adds up; a later one counts
// from itself, so a frame that really overran stays late.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "pc98/interval_schedule.h"

namespace pc98 {
namespace {

using namespace std::chrono_literals;
using Time = IntervalSchedule::Time;

struct RearmCase {
  const char* name;
  Time raised_late;  // the host raised the interrupt this long after the ideal end
  Time rearm_after;  // the program re-armed this long after the interrupt
  uint16_t count;
  Time deadline;  // of the second interval
};

// The first interval starts at 1000 ms with 2 ticks: its ideal end is 1020 ms.
TEST(IntervalScheduleTest, ARearmSoonAfterTheInterruptCountsFromTheIdealEnd) {
  const RearmCase cases[] = {
      {"at once", 0ns, 0ns, 1, 1030ms},
      {"after the host's wake-up latencies", 300us, 200us, 1, 1030ms},
      {"exactly one tick after the interrupt", 0ns, 10ms, 5, 1070ms},
      {"just over one tick after it", 0ns, 10ms + 1ns, 1, 1040ms + 1ns},
      {"after a long decode", 0ns, 25ms, 3, 1075ms},
      {"a busy host raising it 12 ms late", 12ms, 200us, 5, 1070ms},
      // The next ideal end has passed, by less than a tick: it stays, and
      // runs out at once.
      {"a host stalled for 17 ms", 17ms, 200us, 1, 1030ms},
      {"a zero count", 0ns, 200us, 0, 1020ms},
      // Passed by more: one tick before the re-arm, not a burst of expiries.
      {"a host stalled for a second", 1s, 200us, 1, 2010ms + 200us},
  };
  for (const RearmCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalSchedule s;
    EXPECT_EQ(s.start(1000ms, 2), 1020ms);  // the first start counts from itself
    s.expired(1020ms + c.raised_late);
    EXPECT_EQ(s.start(1020ms + c.raised_late + c.rearm_after, c.count), c.deadline);
  }
}

TEST(IntervalScheduleTest, OnlyAnExpiryAnchorsTheNextStart) {
  IntervalSchedule s;
  s.start(0ms, 1);
  s.expired(10ms);
  s.start(10ms, 1);
  // Replacing an interval that has not run out counts from the replacement,
  // and the expiry before it has been used up.
  EXPECT_EQ(s.start(15ms, 1), 25ms);
  s.expired(25ms + 50us);
  EXPECT_EQ(s.same_again_deadline(), 35ms);
  EXPECT_EQ(s.start(25ms + 100us, 1), 35ms);
}

// 250 one-tick frames, each interrupt raised 0.3 ms late by the host and the
// re-arm another 0.2 ms later: on the ideal schedule the last deadline is
// exactly 2.5 s after the first start; the baseline falls 0.5 ms behind per frame.
TEST(IntervalScheduleTest, HostLatencyDoesNotAddUp) {
  for (const RearmRule rule : {RearmRule::ideal_schedule, RearmRule::from_rearm}) {
    IntervalSchedule s(rule);
    Time deadline = s.start(0ms, 1);
    for (int frame = 2; frame <= 250; ++frame) {
      s.expired(deadline + 300us);
      deadline = s.start(deadline + 500us, 1);
    }
    EXPECT_EQ(deadline, rule == RearmRule::ideal_schedule ? 2500ms : 2500ms + 249 * 500us);
  }
}

// One-tick frames, each decoded right after its re-arm and waited for; the
// third takes 25 ms. Its interrupt comes on time during the decode, the wait
// then returns at once, and the re-arm comes 15.1 ms after the interrupt, so
// the schedule slips (as on the machine) and the frames after it keep the new
// schedule.
TEST(IntervalScheduleTest, AFrameThatOverrunsStaysLate) {
  IntervalSchedule s;
  Time rearm = 0ms;
  Time deadline = s.start(rearm, 1);
  for (int frame = 1; frame <= 5; ++frame) {
    const Time decode = frame == 3 ? 25ms : 1ms;
    s.expired(deadline + 50us);
    rearm = std::max(rearm + decode, deadline + 50us) + 50us;  // the wait returns, the re-arm
    deadline = s.start(rearm, 1);
  }
  // Deadlines 10, 20, 30; the third frame decodes from 20.1 to 45.1 ms and
  // the re-arm at 45.15 counts from itself: 55.15, then 65.15 and 75.15.
  EXPECT_EQ(deadline, 75ms + 150us);
}

}  // namespace
}  // namespace pc98
