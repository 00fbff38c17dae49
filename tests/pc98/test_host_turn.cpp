// A host without threads (the web page) gives the machine a turn function:
// the real clock then has no timer thread, its intervals are delivered on the
// waiting thread, and the waits (idle, a blocked key read) pass their time in
// the host's turns. A wrong build would hang here (no thread delivers) or
// call the routine on another thread.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "machine_fixture.h"
#include "pc98/keyboard.h"
#include "pc98/timer.h"
#include "support/playback.h"

namespace pc98 {
namespace {

using namespace testing_support;

std::vector<uint32_t> turns;  // max_ms of every turn given
uint8_t key_to_push = 0;      // pushed by the second turn with time in it

void fake_turn(void* /*host*/, uint32_t max_ms) {
  turns.push_back(max_ms);
  if (max_ms == TURN_IF_WANTED) return;
  // A key would end a real host's turn early; this one is never long.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(max_ms, 20)));
  if (key_to_push != 0 && turns.size() >= 2) {
    dyrtest::machine().keyboard().push(key_to_push);
    key_to_push = 0;
  }
}

class HostTurnTest : public testing::Test {
 protected:
  void SetUp() override {
    turns.clear();
    key_to_push = 0;
    Config config = config_of(MachineKind::standard, ClockKind::real);
    config.host_turn = fake_turn;
    fresh(config);
  }
  void TearDown() override { dyrtest::power_off(); }
};

TEST_F(HostTurnTest, RealClockIntervalsAreDeliveredOnTheWaitingThread) {
  Machine& m = dyrtest::machine();
  std::thread::id called_on;
  int calls = 0;
  const FarPtr routine = m.register_far_proc([&](Regs&) {
    called_on = std::this_thread::get_id();
    ++calls;
  });
  Regs r{};
  r.set_ah(0x02);
  r.cx = 5;  // 50 ms
  r.es = routine.seg;
  r.bx = routine.off;
  const auto start = std::chrono::steady_clock::now();
  m.int86(0x1C, r);
  EXPECT_EQ(calls, 0);  // not due yet, and no thread to deliver it
  while (calls == 0) m.timer().idle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(called_on, std::this_thread::get_id());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  ASSERT_FALSE(turns.empty());
  for (uint32_t t : turns) EXPECT_LE(t, 50u);  // never past the deadline
  EXPECT_EQ(events().back(), "expire");
}

TEST_F(HostTurnTest, AKeyReadWaitsInTurnsUntilTheHostHasAKey) {
  Keyboard& k = dyrtest::machine().keyboard();
  k.set_window_source(true);
  EXPECT_FALSE(k.key_waiting());
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0], TURN_IF_WANTED);  // looking for a key offers the host a turn
  key_to_push = 'k';
  EXPECT_EQ(k.read_key(), 'k');
  EXPECT_GE(turns.size(), 2u);
}

}  // namespace
}  // namespace pc98
