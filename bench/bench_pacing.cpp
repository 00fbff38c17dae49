// Pacing on the real clock: a 200-frame file with 1-tick and 5-tick delays
// through the standard back end. Each frame goes as the driver plays it:
// the delay word, arm_frame_timer, the type byte and a small delta record,
// the wait. Reports the lateness of each frame against its own delay and
// against the ideal schedule, the drift over the run, and the CPU time.
//
// Also times the whole run_playback of the same files.
//
// Usage: bench_pacing
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/byte_source.h"
#include "common/dyr_writer.h"
#include "decode/delta.h"
#include "display/backend.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "player/driver.h"
#include "player/pacing.h"
#include "player/state.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAMES = 200;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<uint8_t> file_of(uint16_t delay) {
  dyrfile::Writer w;
  w.header(64, 16, FRAMES);
  w.record(delay, 0);
  w.full_picture(0, 0, 63, 15, {}, dyrfile::Palette{});
  for (int k = 2; k <= FRAMES; ++k) {
    dyrfile::DeltaBuilder d;
    for (int i = 0; i < 32; ++i) d.run(3, 15, {1, 2, 3, 4});
    w.record(delay, 0).raw(d.finish());
  }
  return w.bytes;
}

void power_on_real() {
  pc98::Config config;
  config.clock = pc98::ClockKind::real;
  pc98::power_on(config);
  dos::reset();
  dyr::reset_state();
  dos::console_set_mode(dos::ConsoleMode::off);
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5))];
}

void frame_loop(uint16_t delay, const std::string& path) {
  power_on_real();
  dyr::start_display();
  dyr::source.file = dos::stream_open_rb(path.c_str());
  std::vector<uint8_t> skip(102 + 3 + 8 + 4 * 8 * 16 + 2 + 48);
  dos::stream_read(dyr::source.file, skip.data(), skip.size());

  std::vector<double> per_frame_ms, schedule_ms;
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  auto previous = t0;
  double ideal_ms = 0;
  for (int k = 2; k <= FRAMES; ++k) {
    const uint16_t d = dyr::read_word();
    dyr::arm_frame_timer(d);
    dyr::read_byte();
    dyr::apply_delta_record();
    dyr::wait_frame_done();
    const auto now = Clock::now();
    ideal_ms += d * 10.0;
    per_frame_ms.push_back(std::chrono::duration<double, std::milli>(now - previous).count() -
                           d * 10.0);
    schedule_ms.push_back(std::chrono::duration<double, std::milli>(now - t0).count() - ideal_ms);
    previous = now;
  }
  const double cpu = cpu_seconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf(
      "delay %u tick(s), %d frames: lateness per frame median %.3f ms, p99 %.3f ms, max %.3f ms;"
      " against the schedule max %.3f ms, drift at the end %.3f ms; wall %.3f s, CPU %.3f s "
      "(%.1f%%)\n",
      delay, FRAMES - 1, percentile(per_frame_ms, 0.5), percentile(per_frame_ms, 0.99),
      *std::max_element(per_frame_ms.begin(), per_frame_ms.end()),
      *std::max_element(schedule_ms.begin(), schedule_ms.end()), schedule_ms.back(), wall, cpu,
      100.0 * cpu / wall);
  dos::stream_close(dyr::source.file);
  dyr::source.file = nullptr;
}

void whole_playback(uint16_t delay, const std::string& path) {
  power_on_real();
  std::string program = "DYRLOAD", name = path;
  char* argv[] = {program.data(), name.data(), nullptr};
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  dyr::run_playback(2, argv);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  const double ideal = FRAMES * delay * 0.010;
  std::printf(
      "run_playback, delay %u tick(s): wall %.3f s for an ideal %.3f s (drift %.1f ms), CPU "
      "%.3f s\n",
      delay, wall, ideal, (wall - ideal) * 1e3, cpu);
}

}  // namespace

int main() {
  for (const uint16_t delay : {uint16_t{1}, uint16_t{5}}) {
    const std::string path = "/tmp/bench_pacing_" + std::to_string(delay) + ".DYR";
    dyrfile::Writer w;
    w.bytes = file_of(delay);
    if (!w.save(path)) return 1;
    frame_loop(delay, path);
    whole_playback(delay, path);
  }
  return 0;
}
