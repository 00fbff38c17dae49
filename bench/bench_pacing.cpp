// Pacing on the real clock: 250 one-tick frames and 80 five-tick frames (small
// delta records through the standard back end), measured from the hardware
// trace as a user would: from the first timer start to the last expiry,
// against the frames' ticks x 10 ms. Prints the drift, the drift per second of
// playback and the CPU share of a core:
//   - in this process through run_playback, once with each re-arm counting
//     from itself (the baseline) and once on the ideal schedule;
//   - through the dyrload program, headless, which plays on the ideal
//     schedule, and through a baseline build of it when one is given: the
//     drift from a traced run, the CPU (the child's resource usage) from a
//     run without the trace, medians of several runs of each, alternating.
//
// Usage: bench_pacing [--runs=N] [DYRLOAD [BASELINE_DYRLOAD]]
//        (default: 5 runs of each program, alternating; the dyrload next to
//        this program, no baseline)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_playback_of.h"
#include "common/dyr_writer.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "pc98/timer.h"
#include "pc98/trace.h"
#include "player/driver.h"
#include "state/records.h"

extern char** environ;

namespace {

using bench::pb;
using bench::power_playback;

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
  power_playback(config);
  dos::console_set_mode(pb().dos, dos::ConsoleMode::off);
  pb().machine.timer().set_rearm_rule(rule);
  pb().machine.trace().capture(true);
  std::string program = "DYRLOAD", name = path;
  char* argv[] = {program.data(), name.data(), nullptr};
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  dyr::run_playback(pb(), 2, argv);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  report(rule == pc98::RearmRule::from_rearm ? "before: in process, re-arm counts from itself"
                                             : "after: in process, on the ideal schedule",
         drift_of(pb().machine.trace().captured()), cpu, wall);
  pb().machine.trace().capture(false);
}

struct Run {
  bool ok = false;
  double cpu_s = 0, wall_s = 0;
  std::string trace;
};

// One run of the program, headless on the real clock; with traced, its
// hardware trace is kept (the trace costs CPU of its own: a run that
// measures CPU goes without it).
Run spawn(const std::string& dyrload, const std::string& path, bool untimed, bool traced) {
  const std::string trace_path = path + ".trace";
  std::vector<std::string> args = {dyrload, "--display=none", "--clock=real", "--console=off",
                                   path};
  if (traced) args.insert(args.end() - 1, "--trace=" + trace_path);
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
  if (traced) std::remove(trace_path.c_str());
  return run;
}

// One program's runs: the drift of each, and the CPU share while playing
// (less what the same command line costs untimed, /F: start-up, decoding and
// exit).
struct ProgramRuns {
  ProgramRuns(const char* w, std::string program) : who(w), dyrload(std::move(program)) {}
  const char* who;
  std::string dyrload;
  std::vector<double> drift_per_s, whole_cpu, playing_cpu;
  double played_s = 0;
  bool failed = false;

  void run_once(const std::string& path) {
    const Run traced = spawn(dyrload, path, false, true);
    const Run fixed = spawn(dyrload, path, true, false);
    const Run run = spawn(dyrload, path, false, false);
    const Drift d = drift_of(traced.trace);
    if (!traced.ok || !fixed.ok || !run.ok || !d.ok) {
      failed = true;
      return;
    }
    played_s = d.played_ms / 1e3;
    drift_per_s.push_back(d.drift_ms / played_s);
    whole_cpu.push_back(100.0 * run.cpu_s / run.wall_s);
    playing_cpu.push_back(100.0 * (run.cpu_s - fixed.cpu_s) / (run.wall_s - fixed.wall_s));
  }

  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }

  void print() const {
    if (failed || drift_per_s.empty()) {
      std::printf("  %-48s %s did not play the file\n", who, dyrload.c_str());
      return;
    }
    const auto [lo, hi] = std::minmax_element(playing_cpu.begin(), playing_cpu.end());
    std::printf(
        "  %-48s drift %5.2f ms per second (worst %.2f) over %.2f s; CPU %.2f%% of a core\n"
        "  %-48s CPU while playing, median of %zu: %.2f%% of a core [%.2f-%.2f]\n",
        who, median(drift_per_s), *std::max_element(drift_per_s.begin(), drift_per_s.end()),
        played_s, median(whole_cpu), "", playing_cpu.size(), median(playing_cpu), *lo, *hi);
  }
};

std::string next_to_self(const char* name) {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string self = n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(a.c_str() + 7));
    } else {
      programs.push_back(a);
    }
  }
  const std::string dyrload = !programs.empty() ? programs[0] : next_to_self("dyrload");
  const std::string baseline = programs.size() > 1 ? programs[1] : "";
  struct Case {
    uint16_t delay;
    uint8_t frames;
  };
  std::string dir_template =
      (std::filesystem::temp_directory_path() / "bench_pacing.XXXXXX").string();
  const char* dir = mkdtemp(dir_template.data());
  if (!dir) return 1;
  for (const Case c : {Case{1, 250}, Case{5, 80}}) {
    const std::string path = std::string(dir) + "/TICKS" + std::to_string(c.delay) + ".DYR";
    dyrfile::Writer w;
    w.bytes = file_of(c.delay, c.frames);
    if (!w.save(path)) return 1;
    std::printf("%u frames of %u tick(s), first timer start to last expiry:\n", c.frames, c.delay);
    in_process(pc98::RearmRule::from_rearm, path);
    in_process(pc98::RearmRule::ideal_schedule, path);
    // The programs' runs alternate, so that both meet the same moments of a
    // busy machine.
    std::vector<ProgramRuns> progs;
    if (!baseline.empty()) progs.emplace_back("before: the baseline dyrload program", baseline);
    progs.emplace_back("after: the dyrload program, headless", dyrload);
    for (int r = 0; r < runs; ++r)
      for (ProgramRuns& p : progs) p.run_once(path);
    for (const ProgramRuns& p : progs) p.print();
    std::remove(path.c_str());
  }
  rmdir(dir);
  return 0;
}
