// Playback speed of the per-byte path: a file whose every frame changes every
// byte of all four planes, played untimed (/F) and headless, against a plain
// copy of the same bytes, against ffmpeg decoding the same frames as a GIF,
// and against `dyrtool info` on the same file.
//
// The file: a full picture, then 254 full-screen delta records (each byte of
// each plane XORed with a non-zero value, so every byte changes every frame):
// 255 frames, 32 MB of plane bytes. Each figure is the median of several runs
// of the whole command; every ratio is measured in this one run, so it holds
// on a busy machine.
//
//   bench_playback [--runs=N] [--baseline=BUILD] [--dir=FOLDER]
//
// --baseline names another build (one of an earlier tree, say) whose dyrload
// and dyrtool are timed beside this build's on the same file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_spawn.h"
#include "common/dyr_writer.h"
#include "format/dyr_format.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 255;
constexpr int PLANE_SHOWN = 32000;
constexpr int FRAME_BYTES = 4 * PLANE_SHOWN;

// The pictures are noise (as the frames of a video of grain would be), so
// that the GIF of the same frames is no easier to decode than the file: each
// frame XORs every byte with a non-zero value from a fixed sequence.
struct Noise {
  uint32_t state = 0x9E3779B9;
  uint8_t next() {  // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state >> 24);
  }
  uint8_t non_zero() { return static_cast<uint8_t>(1 + next() % 255); }
};

std::vector<uint8_t> make_file() {
  dyrfile::Writer w;
  w.header(640, 400, FRAMES);
  Noise noise;
  std::array<std::vector<uint8_t>, 4> planes;
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < PLANE_SHOWN; ++i) planes[p].push_back(noise.next());
  dyrfile::Palette palette{};
  for (int c = 0; c < 16; ++c)
    palette[c] = {static_cast<uint8_t>(c), static_cast<uint8_t>(15 - c),
                  static_cast<uint8_t>((c * 5) & 15)};
  w.record(1, 0).full_picture(0, 0, 639, 399, planes, palette);
  for (int f = 1; f < FRAMES; ++f) {
    dyrfile::DeltaBuilder d;
    for (int i = 0; i < PLANE_SHOWN; ++i) {
      const std::array<uint8_t, 4> v{noise.non_zero(), noise.non_zero(), noise.non_zero(),
                                     noise.non_zero()};
      d.run(i == 0 ? 0 : 1, 15, v);
    }
    w.record(1, dyr::RECORD_DELTA).raw(d.finish());
  }
  return w.bytes;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a command with its output thrown away; the wall time, or -1 when it
// could not run. An exit status other than 0 or 1 counts as a failure.
double run_timed(const std::vector<std::string>& args) {
  return bench::run_quietly_timed(args, 1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of runs of a command, or -1 when any run failed.
double median_of(int runs, const std::vector<std::string>& args) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double s = run_timed(args);
    if (s < 0) return -1;
    times.push_back(s);
  }
  return median(times);
}

// The plain copy: every frame's 128 KB of plane bytes, taken from the file
// where they lie, copied into a screen-sized buffer.
double copy_seconds(const std::vector<uint8_t>& file, int runs) {
  std::vector<uint8_t> screen(FRAME_BYTES);
  const size_t frames = file.size() / FRAME_BYTES;
  std::vector<double> times;
  unsigned sum = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    for (int f = 0; f < FRAMES; ++f) {
      std::memcpy(screen.data(), file.data() + (f % frames) * FRAME_BYTES, FRAME_BYTES);
      asm volatile("" : : "r"(screen.data()) : "memory");
    }
    times.push_back(seconds_since(start));
    sum += screen[static_cast<size_t>(r) % FRAME_BYTES];
  }
  if (sum == 0xFFFFFFFF) std::puts("");  // keeps the copies
  return median(times);
}

std::string self_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

struct Build {
  std::string name;
  std::string dir;
  std::vector<double> plays, infos;
  double play = -1, info = -1;
};

// Runs each build's play and info in turn, round after round, so that a
// change in the machine's load falls on every side alike.
void time_builds(std::vector<Build>& builds, const std::string& file, int runs) {
  for (int r = 0; r < runs; ++r) {
    for (Build& b : builds) {
      b.plays.push_back(run_timed(
          {b.dir + "/dyrload", "--display=none", "--clock=virtual", "--console=off", file, "/F"}));
      b.infos.push_back(run_timed({b.dir + "/dyrtool", "info", file}));
    }
  }
  for (Build& b : builds) {
    const auto failed = [](const std::vector<double>& v) {
      return std::any_of(v.begin(), v.end(), [](double s) { return s < 0; });
    };
    b.play = failed(b.plays) ? -1 : median(b.plays);
    b.info = failed(b.infos) ? -1 : median(b.infos);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::string baseline;
  std::string dir = (fs::temp_directory_path() / "dyr_bench_playback").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(a.c_str() + 7));
    } else if (a.rfind("--baseline=", 0) == 0) {
      baseline = a.substr(11);
    } else if (a.rfind("--dir=", 0) == 0) {
      dir = a.substr(6);
    } else {
      std::fprintf(stderr, "usage: bench_playback [--runs=N] [--baseline=BUILD] [--dir=FOLDER]\n");
      return 2;
    }
  }
  fs::create_directories(dir);
  const std::string file = dir + "/FULL.DYR", gif = dir + "/full.gif";
  const std::vector<uint8_t> bytes = make_file();
  {
    dyrfile::Writer w;
    w.bytes = bytes;
    if (!w.save(file)) {
      std::fprintf(stderr, "bench_playback: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  std::printf("file: %d frames, every byte of the four planes changes each frame, %.1f MB\n",
              FRAMES, double(bytes.size()) / 1e6);

  std::vector<Build> builds(baseline.empty() ? 1 : 2);
  builds[0].name = "this build";
  builds[0].dir = self_dir();
  if (!baseline.empty()) {
    builds[1].name = "baseline";
    builds[1].dir = baseline;
  }
  time_builds(builds, file, runs);

  const double copy = copy_seconds(bytes, runs);
  const Build& now = builds[0];
  std::printf("median of %d runs each\n", runs);
  for (const Build& b : builds) {
    if (b.play < 0) {
      std::printf("%-10s  dyrload /F failed\n", b.name.c_str());
      continue;
    }
    std::printf(
        "%-10s  dyrload /F: %.3f s, %.0f frames/s, %.3f ms a frame; dyrtool info: %.3f s "
        "(%.2f x the play time)\n",
        b.name.c_str(), b.play, FRAMES / b.play, b.play * 1e3 / FRAMES, b.info, b.info / b.play);
  }
  if (builds.size() > 1 && builds[1].play > 0 && now.play > 0)
    std::printf("speed-up over the baseline: %.2f x (%.0f against %.0f frames/s)\n",
                builds[1].play / now.play, FRAMES / now.play, FRAMES / builds[1].play);
  std::printf(
      "plain copy of each frame's 128 KB: %.4f s for %d frames, %.4f ms a frame; "
      "playback takes %.1f x the copy\n",
      copy, FRAMES, copy * 1e3 / FRAMES, now.play / copy);

  if (run_timed({now.dir + "/dyrtool", "export", file, "-o", gif, "--force"}) < 0) {
    std::printf("dyrtool export to GIF failed\n");
    return 0;
  }
  const double ff =
      median_of(runs, {"ffmpeg", "-nostdin", "-v", "error", "-i", gif, "-f", "null", "-"});
  if (ff < 0) {
    std::printf("ffmpeg: not installed or failed\n");
  } else {
    std::printf("ffmpeg -i the.gif -f null -: %.3f s; playback is %.2f x as fast\n", ff,
                ff / now.play);
  }
  return 0;
}
