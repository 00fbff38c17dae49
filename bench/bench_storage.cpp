// The three storage modes on the same files: a file played untimed (/F) from
// start-up to its end, preloading included, from one far block, from
// expanded memory and from the file itself, each against the file read
// directly in the same run. The frames are noise deltas that change every
// byte of the four planes, so the stream is read as fast as the player can.
//
//   small: a full picture and 2 deltas (about 450 KB): fits far memory,
//          so all three modes play it
//   large: a full picture and 19 deltas (about 3.2 MB): expanded memory or
//          the file
//
// In this process the playbacks are made as dyrtool's session makes them;
// the modes take turns, run after run, so that a change in the machine's
// load falls on each alike. With --baseline=BUILD, that build's dyrload and
// this one's play the large file in both of its modes as whole processes,
// in turns as well (host options --far-memory and --ems-pages).
//
//   bench_storage [--runs=N] [--baseline=BUILD] [--dir=FOLDER]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_spawn.h"
#include "bench_stats.h"
#include "common/dyr_writer.h"
#include "dos/dos.h"
#include "format/dyr_format.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "player/driver.h"
#include "state/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PLANE_SHOWN = 32000;

struct Noise {
  uint32_t state = 0x2545F491;
  uint8_t next() {  // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state >> 24);
  }
  uint8_t non_zero() { return static_cast<uint8_t>(1 + next() % 255); }
};

std::vector<uint8_t> noise_file(int frames) {
  dyrfile::Writer w;
  w.header(640, 400, frames);
  Noise noise;
  std::array<std::vector<uint8_t>, 4> planes;
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < PLANE_SHOWN; ++i) planes[p].push_back(noise.next());
  w.record(1, 0).full_picture(0, 0, 639, 399, planes, dyrfile::Palette{});
  for (int f = 1; f < frames; ++f) {
    dyrfile::DeltaBuilder d;
    for (int i = 0; i < PLANE_SHOWN; ++i)
      d.run(i == 0 ? 0 : 1, 15,
            {noise.non_zero(), noise.non_zero(), noise.non_zero(), noise.non_zero()});
    w.record(1, dyr::RECORD_DELTA).raw(d.finish());
  }
  return w.bytes;
}

using bench::Stats;
using bench::stats_of;

// One playback of the file from start-up to its end, in this process.
double play_in_process(const std::string& path, uint32_t far_memory, uint16_t ems_pages,
                       uint8_t& mode) {
  pc98::Config config;
  config.clock = pc98::ClockKind::virtual_;
  config.far_memory_bytes = far_memory;
  config.ems_pages = ems_pages;
  auto pb = std::make_unique<dyr::Playback>(config);
  dos::console_set_mode(pb->dos, dos::ConsoleMode::off);
  dos::set_exit_hook(pb->dos, [](int status) { throw dos::ProcessExit{status}; });
  pb->machine.keyboard().attach_stdin(-1);
  std::string name = path;
  std::vector<char*> argv = {const_cast<char*>("dyrload"), name.data(), const_cast<char*>("/F"),
                             nullptr};
  const auto start = Clock::now();
  try {
    dyr::run_playback(*pb, 3, argv.data());
  } catch (const dos::ProcessExit&) {
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  mode = pb->source.storage_mode;
  dos::set_exit_hook(pb->dos, nullptr);
  return seconds;
}

struct Mode {
  const char* name;
  uint32_t far_memory;
  uint16_t ems_pages;
  uint8_t expected;
  std::vector<double> times;
};

void compare_modes(const char* title, const std::string& path, std::vector<Mode> modes, int runs) {
  for (int r = 0; r < runs; ++r) {
    for (Mode& m : modes) {
      uint8_t mode = 0xFF;
      m.times.push_back(play_in_process(path, m.far_memory, m.ems_pages, mode));
      if (mode != m.expected) {
        std::fprintf(stderr, "bench_storage: %s played from mode %d, not %d\n", m.name, mode,
                     m.expected);
        std::exit(1);
      }
    }
  }
  const Stats file = stats_of(modes.back().times);
  std::printf("%s (%s):\n", title, path.c_str());
  for (const Mode& m : modes) {
    const Stats s = stats_of(m.times);
    std::printf("  %-16s %8.2f ms  (quartiles %.2f-%.2f)  %.2fx the file read directly\n", m.name,
                s.median * 1e3, s.low * 1e3, s.high * 1e3, s.median / file.median);
  }
}

std::string self_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

void compare_builds(const std::string& path, const std::string& baseline, int runs) {
  struct Run {
    std::string label, dyrload, option;
    std::vector<double> times;
  };
  std::vector<Run> all;
  for (const auto& [label, dir] : {std::pair{std::string("this build"), self_dir()},
                                   std::pair{std::string("baseline"), baseline}}) {
    all.push_back({label + ", expanded memory", dir + "/dyrload", "--far-memory=0", {}});
    all.push_back({label + ", file", dir + "/dyrload", "--ems-pages=0", {}});
  }
  for (int r = 0; r < runs; ++r) {
    for (Run& run : all) {
      run.times.push_back(
          bench::run_quietly_timed({run.dyrload, "--display=none", "--clock=virtual",
                                    "--console=off", run.option, path, "/F"},
                                   1));
      if (run.times.back() < 0) {
        std::fprintf(stderr, "bench_storage: %s did not run\n", run.dyrload.c_str());
        std::exit(1);
      }
    }
  }
  std::printf("whole processes, large file (%s):\n", baseline.c_str());
  for (size_t i = 0; i < all.size(); ++i) {
    const Stats s = stats_of(all[i].times);
    const Stats file = stats_of(all[i | 1].times);
    std::printf("  %-30s %8.2f ms  (quartiles %.2f-%.2f)  %.2fx its file mode\n",
                all[i].label.c_str(), s.median * 1e3, s.low * 1e3, s.high * 1e3,
                s.median / file.median);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  std::string baseline;
  std::string dir = (fs::temp_directory_path() / "dyr_bench_storage").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(a.c_str() + 7));
    } else if (a.rfind("--baseline=", 0) == 0) {
      baseline = a.substr(11);
    } else if (a.rfind("--dir=", 0) == 0) {
      dir = a.substr(6);
    } else {
      std::fprintf(stderr, "usage: bench_storage [--runs=N] [--baseline=BUILD] [--dir=FOLDER]\n");
      return 2;
    }
  }
  fs::create_directories(dir);
  const std::string small = dir + "/SMALL.DYR", large = dir + "/LARGE.DYR";
  if (!dyrfile::Writer{noise_file(3)}.save(small) || !dyrfile::Writer{noise_file(20)}.save(large)) {
    std::fprintf(stderr, "bench_storage: cannot write into %s\n", dir.c_str());
    return 1;
  }
  std::printf("%d runs each; medians with their quartiles\n", runs);
  compare_modes("small file", small,
                {{"far memory", pc98::DEFAULT_FAR_MEMORY, 256, dyr::STORE_FAR, {}},
                 {"expanded memory", 0, 256, dyr::STORE_EMS, {}},
                 {"file", 0, 0, dyr::STORE_FILE, {}}},
                runs);
  compare_modes("large file", large,
                {{"expanded memory", pc98::DEFAULT_FAR_MEMORY, 256, dyr::STORE_EMS, {}},
                 {"file", pc98::DEFAULT_FAR_MEMORY, 0, dyr::STORE_FILE, {}}},
                runs);
  if (!baseline.empty()) compare_builds(large, baseline, runs);
  return 0;
}
