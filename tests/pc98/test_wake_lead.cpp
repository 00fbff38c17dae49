// The timer thread's wake lead: learnt from its last 16 timed sleeps, the
// lateness a quarter of them stayed below, never below 0 or above the most.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "pc98/wake_lead.h"

namespace {

using std::chrono::microseconds;

struct LeadCase {
  const char* name;
  std::vector<int> late_us;  // the sleeps, oldest first
  int lead_us;
};

}  // namespace

TEST(WakeLead, IsTheLowerQuarterOfTheRecentLatenessWithinBounds) {
  const std::vector<LeadCase> cases = {
      {"no sleeps yet", {}, 0},
      {"fewer than sixteen", std::vector<int>(15, 120), 0},
      {"sixteen alike", std::vector<int>(16, 120), 120},
      {"the fifth smallest of sixteen",
       {900, 80, 700, 60, 500, 130, 110, 95, 400, 85, 300, 75, 200, 70, 1000, 65},
       80},
      {"early wakes give no lead", std::vector<int>(16, -40), 0},
      {"a host that wakes very late gets the most", std::vector<int>(16, 5000), 300},
      {"only the last sixteen count",
       [] {
         std::vector<int> v(16, 5000);
         v.insert(v.end(), 16, 90);
         return v;
       }(),
       90},
  };
  for (const LeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    pc98::WakeLead lead;
    for (int us : c.late_us) lead.woke(microseconds(us));
    EXPECT_EQ(lead.lead(), microseconds(c.lead_us));
  }
}
