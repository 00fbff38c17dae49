// How late the real clock's interval timer calls its routine. A chain of
// intervals is played as the player plays frames: the main thread waits for
// the routine's flag and re-arms the timer at once. Each call is measured
// against the chain's ideal schedule (first start + the ticks so far x 10 ms)
// and against its own interval (its start + count x 10 ms; negative when the
// interval counts from the expiry before its start), for 250 one-tick
// and 80 five-tick intervals, once with each re-arm counting from its own start
// (the baseline) and once on the ideal schedule. Also the CPU time of each run.
// Beside them, the host's floor: a bare absolute sleep to each deadline of the
// same chain. A measurement, printed, not judged.
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <memory>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_playback_of.h"
#include "pc98/machine.h"
#include "pc98/timer.h"
#include "state/records.h"

namespace {

using bench::pb;
using bench::power_playback;

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double at(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5))];
}

struct Result {
  std::vector<double> schedule_ms;  // call - ideal schedule
  std::vector<double> own_ms;       // call - (its start + count x 10 ms)
  double cpu_percent = 0;
};

Result chain(pc98::RearmRule rule, uint16_t count, int intervals) {
  pc98::Config config;
  config.clock = pc98::ClockKind::real;
  power_playback(config);
  pc98::Machine& m = pb().machine;
  m.timer().set_rearm_rule(rule);

  std::atomic<bool> done{false};
  Clock::time_point called;
  const pc98::FarPtr routine = m.register_far_proc([&](pc98::Regs&) {
    called = Clock::now();
    done.store(true);
    done.notify_all();
  });

  Result r;
  const auto tick = std::chrono::milliseconds(pc98::TICK_MS);
  const double cpu0 = cpu_seconds();
  const Clock::time_point t0 = Clock::now();
  for (int i = 1; i <= intervals; ++i) {
    done.store(false);
    const Clock::time_point start = Clock::now();
    m.timer().start(count, routine);
    done.wait(false);
    r.schedule_ms.push_back(
        std::chrono::duration<double, std::milli>(called - (t0 + i * count * tick)).count());
    r.own_ms.push_back(
        std::chrono::duration<double, std::milli>(called - (start + count * tick)).count());
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  r.cpu_percent = 100.0 * (cpu_seconds() - cpu0) / wall;
  m.timer().stop();
  return r;
}

// The host's own floor: a thread that sleeps to each deadline of the same
// chain with an absolute clock_nanosleep (timer slack 1 ns) and nothing else,
// late by what the host's wake-up costs.
std::vector<double> bare_sleep_chain(uint16_t count, int intervals) {
  std::vector<double> late;
#ifdef __linux__
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  for (int i = 1; i <= intervals; ++i) {
    t.tv_nsec += long{count} * pc98::TICK_MS * 1000000L;
    while (t.tv_nsec >= 1000000000L) {
      t.tv_nsec -= 1000000000L;
      ++t.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    late.push_back(double(now.tv_sec - t.tv_sec) * 1e3 + double(now.tv_nsec - t.tv_nsec) / 1e6);
  }
#else
  (void)count;
  (void)intervals;
#endif
  return late;
}

void print(const char* name, const std::vector<double>& v) {
  std::printf("    %-22s p50 %7.3f  p99 %7.3f  max %7.3f  last %7.3f\n", name, at(v, 0.5),
              at(v, 0.99), *std::max_element(v.begin(), v.end()), v.back());
}

}  // namespace

int main() {
  struct Case {
    uint16_t count;
    int intervals;
  };
  for (const Case c : {Case{1, 250}, Case{5, 80}}) {
    std::printf("%d intervals of %u tick(s), lateness of each call (ms):\n", c.intervals, c.count);
    for (const auto rule : {pc98::RearmRule::from_rearm, pc98::RearmRule::ideal_schedule}) {
      const Result r = chain(rule, c.count, c.intervals);
      std::printf("  %s (CPU %.2f%% of a core)\n",
                  rule == pc98::RearmRule::from_rearm ? "before: each re-arm counts from itself"
                                                      : "after: on the ideal schedule",
                  r.cpu_percent);
      print("against the schedule", r.schedule_ms);
      print("against its own start", r.own_ms);
    }
    const std::vector<double> floor = bare_sleep_chain(c.count, c.intervals);
    if (!floor.empty()) {
      std::printf("  floor: a bare absolute clock_nanosleep to each deadline, same chain\n");
      print("against the schedule", floor);
    }
  }
  return 0;
}
