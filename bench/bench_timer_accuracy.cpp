// How late the real clock's interval timer calls its routine: 100 short
// intervals of 1 to 3 ticks, each measured from its start against its
// deadline (start + count x 10 ms). A measurement, printed, not judged.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "pc98/machine.h"
#include "pc98/timer.h"

int main() {
  using Clock = std::chrono::steady_clock;
  pc98::Config config;
  config.clock = pc98::ClockKind::real;
  pc98::power_on(config);
  pc98::Machine& m = pc98::machine();

  std::atomic<bool> done{false};
  Clock::time_point called;
  const pc98::FarPtr routine = m.register_far_proc([&](pc98::Regs&) {
    called = Clock::now();
    done.store(true);
    done.notify_all();
  });

  constexpr int RUNS = 100;
  std::vector<double> lateness_ms;
  for (int i = 0; i < RUNS; ++i) {
    const uint16_t count = static_cast<uint16_t>(1 + i % 3);
    done.store(false);
    const Clock::time_point start = Clock::now();
    m.timer().start(count, routine);
    done.wait(false);
    const auto deadline = start + std::chrono::milliseconds(count * pc98::TICK_MS);
    lateness_ms.push_back(std::chrono::duration<double, std::milli>(called - deadline).count());
  }
  m.timer().stop();

  std::sort(lateness_ms.begin(), lateness_ms.end());
  const auto at = [&](double q) {
    return lateness_ms[static_cast<size_t>(q * (lateness_ms.size() - 1))];
  };
  std::printf("interval timer lateness over %d intervals of 1-3 ticks (ms):\n", RUNS);
  std::printf("  min %.3f  median %.3f  p99 %.3f  max %.3f\n", lateness_ms.front(), at(0.5),
              at(0.99), lateness_ms.back());
  return 0;
}
