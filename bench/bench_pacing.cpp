// Pacing on the real clock: 250 one-tick frames and 80 five-tick frames (small
// delta records through the standard back end), measured from the hardware
// trace as a user would: from the first timer start to the last expiry,
// against the frames' ticks x 10 ms. Prints the drift, the drift per second of
// playback and the CPU share of a core:
//   - in this process through run_playback, once with each re-arm counting
//     from itself (the baseline) and once on the ideal schedule;
//   - through the dyrload program, headless, which plays on the ideal
//     schedule (CPU from the child's resource usage), and through a baseline
//     build of it when one is given.
//
// Usage: bench_pacing [DYRLOAD [BASELINE_DYRLOAD]]
//        (default: the dyrload next to this program, no baseline)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/dyr_writer.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "pc98/timer.h"
#include "pc98/trace.h"
#include "player/driver.h"
#include "player/state.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const timeval& t) {
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

std::vector<uint8_t> file_of(uint16_t delay, uint8_t frames) {
  dyrfile::Writer w;
  w.header(64, 16, frames);
  w.record(delay, 0);
  w.full_picture(0, 0, 63, 15, {}, dyrfile::Palette{});
  for (int k = 2; k <= frames; ++k) {
    dyrfile::DeltaBuilder d;
    for (int i = 0; i < 32; ++i) d.run(3, 15, {1, 2, 3, 4});
    w.record(delay, 0).raw(d.finish());
  }
  return w.bytes;
}

// From the first start of the timer BIOS to the last expiry, less the ticks
// of every interval that ran out.
struct Drift {
  double played_ms = 0;  // ideal
  double drift_ms = 0;
  bool ok = false;
};

Drift drift_of(const std::string& trace) {
  std::istringstream in(trace);
  long first_arm = -1, last_expiry = -1;
  long count = 0, ticks = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const long stamp = std::strtol(line.c_str(), nullptr, 10);
    const std::string event = line.substr(space + 1);
    if (event.rfind("int 1C AX=02", 0) == 0) {
      const size_t cx = event.find("CX=");
      count = std::strtol(event.c_str() + cx + 3, nullptr, 16);
      if (first_arm < 0) first_arm = stamp;
    } else if (event == "expire") {
      ticks += count;
      last_expiry = stamp;
    }
  }
  Drift d;
  d.ok = first_arm >= 0 && last_expiry >= 0;
  d.played_ms = double(ticks) * pc98::TICK_MS;
  d.drift_ms = double(last_expiry - first_arm) - d.played_ms;
  return d;
}

void report(const char* who, const Drift& d, double cpu_s, double wall_s) {
  if (!d.ok) {
    std::printf("  %-48s no timer in the trace\n", who);
    return;
  }
  std::printf("  %-48s drift %6.1f ms over %.2f s = %5.2f ms per second; CPU %.2f%% of a core\n",
              who, d.drift_ms, d.played_ms / 1e3, d.drift_ms / (d.played_ms / 1e3),
              100.0 * cpu_s / wall_s);
}

void in_process(pc98::RearmRule rule, const std::string& path) {
  pc98::Config config;
  config.clock = pc98::ClockKind::real;
  pc98::power_on(config);
  dos::reset();
  dyr::reset_state();
  dos::console_set_mode(dos::ConsoleMode::off);
  pc98::machine().timer().set_rearm_rule(rule);
  pc98::machine().trace().capture(true);
  std::string program = "DYRLOAD", name = path;
  char* argv[] = {program.data(), name.data(), nullptr};
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  dyr::run_playback(2, argv);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  report(rule == pc98::RearmRule::from_rearm ? "before: in process, re-arm counts from itself"
                                             : "after: in process, on the ideal schedule",
         drift_of(pc98::machine().trace().captured()), cpu, wall);
  pc98::machine().trace().capture(false);
}

struct Run {
  bool ok = false;
  double cpu_s = 0, wall_s = 0;
  std::string trace;
};

Run spawn(const std::string& dyrload, const std::string& path, bool untimed) {
  const std::string trace_path = path + ".trace";
  std::vector<std::string> args = {dyrload,         "--display=none",        "--clock=real",
                                   "--console=off", "--trace=" + trace_path, path};
  if (untimed) args.push_back("/F");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  Run run;
  pid_t pid = 0;
  const auto t0 = Clock::now();
  const int failed = posix_spawn(&pid, dyrload.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return run;
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  run.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  run.cpu_s = seconds(u.ru_utime) + seconds(u.ru_stime);
  std::ifstream in(trace_path);
  std::stringstream text;
  text << in.rdbuf();
  run.trace = text.str();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::remove(trace_path.c_str());
  return run;
}

// The whole process's CPU share, and the share while playing: less what the
// same command line costs untimed (/F: start-up, decoding and exit).
void program(const char* who, const std::string& dyrload, const std::string& path) {
  const Run fixed = spawn(dyrload, path, true);
  const Run run = spawn(dyrload, path, false);
  if (!fixed.ok || !run.ok) {
    std::printf("  %-48s %s did not play the file\n", who, dyrload.c_str());
    return;
  }
  report(who, drift_of(run.trace), run.cpu_s, run.wall_s);
  std::printf("  %-48s CPU while playing (less the untimed run's %.1f ms) %.2f%% of a core\n", "",
              fixed.cpu_s * 1e3, 100.0 * (run.cpu_s - fixed.cpu_s) / (run.wall_s - fixed.wall_s));
}

std::string next_to_self(const char* name) {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string self = n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dyrload = argc > 1 ? argv[1] : next_to_self("dyrload");
  const std::string baseline = argc > 2 ? argv[2] : "";
  struct Case {
    uint16_t delay;
    uint8_t frames;
  };
  char dir_template[] = "/tmp/bench_pacing.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return 1;
  for (const Case c : {Case{1, 250}, Case{5, 80}}) {
    const std::string path = std::string(dir) + "/TICKS" + std::to_string(c.delay) + ".DYR";
    dyrfile::Writer w;
    w.bytes = file_of(c.delay, c.frames);
    if (!w.save(path)) return 1;
    std::printf("%u frames of %u tick(s), first timer start to last expiry:\n", c.frames, c.delay);
    in_process(pc98::RearmRule::from_rearm, path);
    in_process(pc98::RearmRule::ideal_schedule, path);
    if (!baseline.empty()) program("before: the baseline dyrload program", baseline, path);
    program("after: the dyrload program, headless", dyrload, path);
    std::remove(path.c_str());
  }
  rmdir(dir);
  return 0;
}
