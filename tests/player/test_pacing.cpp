// Frame pacing: delays to timer counts, the cases without a timer, and the
// order of the flag and the start.
#include <gtest/gtest.h>

#include "display/backend.h"
#include "player/pacing.h"
#include "player_fixture.h"
#include "state/records.h"
#include "support/playback.h"
#include "support/recording_backend.h"

using dyrtest::BackendCall;

namespace {

struct PacingCase {
  const char* name;
  int32_t delay;
  uint8_t slow_play, no_wait, speed_divisor;
  int expected_count;  // -1: no timer, dyrtest::pb().frame_done set at once
};

}  // namespace

TEST_F(PlayerTest, ArmFrameTimer) {
  const std::vector<PacingCase> cases = {
      {"no option", 100, 0, 0, 1, 100},
      {"slow play", 100, 1, 0, 1, 300},
      {"divisor 4", 100, 0, 0, 4, 25},
      {"truncating: 7 / 2", 7, 0, 0, 2, 3},
      {"a quotient below 1 starts no timer", 3, 0, 0, 4, -1},
      {"delay 0", 0, 0, 0, 1, -1},
      {"delay 0 with slow play and a divisor", 0, 1, 0, 3, -1},
      {"slow play, divisor 3", 100, 1, 0, 3, 100},
      {"divisor stored as 200 is -56", 100, 0, 0, 200, 65535},
      {"divisor stored as 255 is -1", 100, 0, 0, 255, 65436},
      {"divisor stored as 128 is -128", 100, 0, 0, 128, -1},
      {"slow play past 16 bits keeps the low half", 65535 / 3 + 1, 1, 0, 1, 2},
      {"largest delay", 65535, 0, 0, 1, 65535},
      {"no_wait", 100, 0, 1, 1, -1},
      {"no_wait beats slow play and a divisor", 100, 1, 1, 3, -1},
      {"divisor 0 plays as 1", 100, 0, 0, 0, 100},
      {"divisor 0 with slow play", 100, 1, 0, 0, 300},
  };
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    dyrtest::install_recording_backend();
    dyrtest::recording().timers_run_out_at_once = false;
    dyrtest::pb().options.slow_play = c.slow_play;
    dyrtest::pb().options.no_wait = c.no_wait;
    dyrtest::pb().options.speed_divisor = c.speed_divisor;
    dyr::set_delay_multiplier(dyrtest::pb());
    dyrtest::pb().frame_done.store(c.expected_count < 0 ? 0
                                                        : 1);  // the opposite of what must follow
    dyr::arm_frame_timer(dyrtest::pb(), c.delay);
    const auto timers = dyrtest::recording().of_kind(BackendCall::timer);
    if (c.expected_count < 0) {
      EXPECT_TRUE(timers.empty());
      EXPECT_EQ(dyrtest::pb().frame_done.load(), 1);
    } else {
      ASSERT_EQ(timers.size(), 1u);
      EXPECT_EQ(timers[0].count, c.expected_count);
      // Cleared before the start: a timer that ran out at once keeps it set.
      EXPECT_EQ(timers[0].frame_done_at_start, 0);
      EXPECT_EQ(dyrtest::pb().frame_done.load(), 0);
    }
  }
}

// The multiplier is fixed from slow_play as it stands when it is derived
// (after the header); a later change of the flag does not reach it.
TEST_F(PlayerTest, DelayMultiplierFixedWhenDerived) {
  dyrtest::install_recording_backend();
  dyrtest::pb().options.slow_play = 1;
  dyr::set_delay_multiplier(dyrtest::pb());
  EXPECT_EQ(dyrtest::pb().pacing.delay_multiplier, 3);
  dyrtest::pb().options.slow_play = 0;
  dyr::arm_frame_timer(dyrtest::pb(), 10);
  EXPECT_EQ(dyrtest::recording().of_kind(BackendCall::timer).at(0).count, 30);
  dyr::set_delay_multiplier(dyrtest::pb());
  EXPECT_EQ(dyrtest::pb().pacing.delay_multiplier, 1);
}

// The wait ends when the completion sets the flag from another thread.
TEST_F(PlayerTest, WaitEndsOnCompletionFromAnotherThread) {
  dyrtest::install_recording_backend();
  dyrtest::recording().timers_run_out_at_once = false;
  dyr::arm_frame_timer(dyrtest::pb(), 5);
  ASSERT_EQ(dyrtest::pb().frame_done.load(), 0);
  std::thread completion([] { dyrtest::complete_timer(); });
  dyr::wait_frame_done(dyrtest::pb());
  completion.join();
  EXPECT_EQ(dyrtest::pb().frame_done.load(), 1);
}
