// The interval timer and the interrupt flag. Virtual clock: a completion runs
// after its count and never while the main flow has interrupts disabled.
// Real clock: the timer thread honours the interrupt lock and stop().
#include <atomic>
#include <chrono>
#include <thread>

#include "machine_fixture.h"
#include "pc98/timer.h"
#include "support/playback.h"

namespace pc98 {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

class VirtualTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    fresh(config_of(MachineKind::standard));
    routine_ = dyrtest::machine().register_far_proc([this](Regs&) {
      ++calls_;
      called_at_ms_ = dyrtest::machine().timer().now_ms();
      flags_inside_ = dyrtest::machine().save_flags();
    });
  }
  // The timer BIOS call, as a back end makes it.
  void timer_bios(uint16_t count) {
    Regs r{};
    r.set_ah(0x02);
    r.cx = count;
    r.es = routine_.seg;
    r.bx = routine_.off;
    dyrtest::machine().int86(0x1C, r);
  }
  FarPtr routine_;
  int calls_ = 0;
  uint64_t called_at_ms_ = 0;
  uint16_t flags_inside_ = 0xFFFF;
};

TEST_F(VirtualTimerTest, ACompletionRunsOnceAfterItsCount) {
  IntervalTimer& t = dyrtest::machine().timer();
  t.advance_to_ms(1000);
  timer_bios(25);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(called_at_ms_, 1250u);  // the whole interval has passed
  EXPECT_EQ(flags_inside_, 0);      // an interrupt routine runs with interrupts disabled
  EXPECT_EQ(t.now_ms(), 1250u);
  dyrtest::machine().sti();
  Regs other{};
  dyrtest::machine().int86(0x60, other);
  EXPECT_EQ(calls_, 1);  // one start, one call
}

// The standard back end's pattern: save, cli, int 1Ch, restore. The routine
// runs when the flag comes back, not inside the disabled section.
TEST_F(VirtualTimerTest, NeverWhileInterruptsAreDisabled) {
  Machine& m = dyrtest::machine();
  EXPECT_EQ(m.save_flags(), FLAG_IF);
  const uint16_t saved = m.save_flags();
  m.cli();
  EXPECT_EQ(m.save_flags(), 0);
  timer_bios(3);
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(m.timer().running());
  m.cli();  // a nested disable changes nothing
  m.restore_flags(0);
  Regs other{};
  m.int86(0x60, other);  // returns with the flag clear: nothing delivered
  EXPECT_EQ(calls_, 0);
  m.restore_flags(saved);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(called_at_ms_, 30u);
  EXPECT_FALSE(m.timer().running());
  EXPECT_EQ(events().back(), "expire");
}

TEST_F(VirtualTimerTest, StopAndRestartDecideWhatRuns) {
  Machine& m = dyrtest::machine();
  IntervalTimer& t = m.timer();
  m.cli();
  timer_bios(1);
  t.stop();
  t.stop();  // twice is harmless
  m.sti();
  EXPECT_EQ(calls_, 0);

  int others = 0;
  const FarPtr other = m.register_far_proc([&](Regs&) { ++others; });
  m.cli();
  t.start(1, other);
  timer_bios(2);  // replaces the interval that has not run out
  m.sti();
  EXPECT_EQ(others, 0);
  EXPECT_EQ(calls_, 1);
}

// A routine may stop the timer or start the next interval itself.
TEST_F(VirtualTimerTest, ARoutineMayStopOrRestartTheTimer) {
  Machine& m = dyrtest::machine();
  int calls = 0;
  FarPtr self;
  self = m.register_far_proc([&](Regs&) {
    ++calls;
    m.timer().stop();
    if (calls < 3) m.timer().start(1, self);
  });
  m.timer().start(1, self);
  for (int i = 0; i < 5; ++i) m.sti();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(m.timer().now_ms(), 30u);
}

TEST_F(VirtualTimerTest, TheClockOnlyMovesForward) {
  IntervalTimer& t = dyrtest::machine().timer();
  t.advance_to_ms(500);
  t.advance_to_ms(200);
  EXPECT_EQ(t.now_ms(), 500u);
  t.wait_until_ms(800);
  EXPECT_EQ(t.now_ms(), 800u);
  t.set_frozen(true);
  EXPECT_TRUE(t.frozen());
  t.set_frozen(false);
  EXPECT_EQ(t.now_ms(), 800u);
}

class RealTimerTest : public testing::Test {
 protected:
  void SetUp() override { fresh(config_of(MachineKind::standard, ClockKind::real)); }
  // Waits (up to a generous bound, never asserted as a time) for pred.
  template <typename Pred>
  static bool eventually(Pred pred) {
    for (int i = 0; i < 400 && !pred(); ++i) std::this_thread::sleep_for(5ms);
    return pred();
  }
};

TEST_F(RealTimerTest, AStoppedTimerNeverCompletes) {
  Machine& m = dyrtest::machine();
  std::atomic<int> calls{0};
  const FarPtr routine = m.register_far_proc([&](Regs&) { calls.fetch_add(1); });
  for (int i = 0; i < 20; ++i) {
    m.timer().start(1, routine);
    m.timer().stop();
  }
  EXPECT_FALSE(m.timer().running());
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(calls.load(), 0);
}

// stop() waits for a completion that has begun; afterwards nothing runs.
TEST_F(RealTimerTest, StopWaitsForARunningCompletion) {
  Machine& m = dyrtest::machine();
  std::atomic<bool> entered{false}, finished{false};
  const FarPtr routine = m.register_far_proc([&](Regs&) {
    entered.store(true);
    std::this_thread::sleep_for(50ms);
    finished.store(true);
  });
  m.timer().start(1, routine);
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  m.timer().stop();
  EXPECT_TRUE(finished.load());
}

// The timer thread waits for the interrupt lock: while the main flow has
// interrupts disabled the routine cannot run, and it runs once they are on.
TEST_F(RealTimerTest, ExpiryWaitsForTheInterruptLock) {
  Machine& m = dyrtest::machine();
  std::atomic<int> calls{0};
  const FarPtr routine = m.register_far_proc([&](Regs&) { calls.fetch_add(1); });
  m.cli();
  m.timer().start(1, routine);
  std::this_thread::sleep_for(60ms);  // well past the deadline
  EXPECT_EQ(calls.load(), 0);
  m.sti();
  EXPECT_TRUE(eventually([&] { return calls.load() == 1; }));
  EXPECT_FALSE(m.timer().running());
}

// Re-arms right after each expiry, from the routine (3 ticks) and then from
// the main flow with shorter counts: every interval still runs out, also when
// the timer thread is sleeping ahead for a same-count re-arm that does not come.
TEST_F(RealTimerTest, ReArmsWithChangingCountsAllRunOut) {
  Machine& m = dyrtest::machine();
  std::atomic<int> calls{0};
  FarPtr routine;
  routine = m.register_far_proc([&](Regs&) {
    if (calls.fetch_add(1) % 2 == 0) m.timer().start(3, routine);
  });
  for (const uint16_t count : {1, 2, 0, 1}) {
    const int before = calls.load();
    m.timer().start(count, routine);
    ASSERT_TRUE(eventually([&] { return calls.load() == before + 2 && !m.timer().running(); }));
  }
  EXPECT_EQ(calls.load(), 8);
}

TEST_F(RealTimerTest, AFrozenClockStandsStill) {
  IntervalTimer& t = dyrtest::machine().timer();
  std::atomic<int> calls{0};
  const FarPtr routine = dyrtest::machine().register_far_proc([&](Regs&) { calls.fetch_add(1); });
  t.set_frozen(true);
  const uint64_t frozen_at = t.now_ms();
  t.start(1, routine);
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(t.now_ms(), frozen_at);
  EXPECT_EQ(calls.load(), 0);  // the interval is shifted by the frozen time
  t.set_frozen(false);
  EXPECT_TRUE(eventually([&] { return calls.load() == 1; }));
}

}  // namespace
}  // namespace pc98
