// The delta records against their floor: a file of full-screen delta records
// read directly (from the file, through the byte source) and applied to the
// standard machine's planes, against a plain read of the same file plus a
// copy of a whole 128 KB picture for each record. Two contents:
//
//   plasma: a full-screen plasma whose every pixel may change each frame
//           (the run lists as dyrtool's encoder makes them: many planes
//           and advances of every kind)
//   noise:  every byte of the four planes changes each frame (one entry per
//           byte, all four planes)
//
// Both sides run in this process, in turns, so that the machine's load falls
// on each alike; medians with their quartiles.
//
//   bench_delta [--runs=N] [--frames=N] [--dir=FOLDER]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "anim/byte_source.h"
#include "bench_stats.h"
#include "common/dyr_writer.h"
#include "decode/delta.h"
#include "decode/picture.h"
#include "display/backend.h"
#include "dos/dos.h"
#include "format/dyr_format.h"
#include "lib/delta_encoder.h"
#include "lib/planes.h"
#include "pc98/machine.h"
#include "state/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 640, HEIGHT = 400;
constexpr size_t PICTURE_BYTES = 4 * 32000;

double sine(double v) {
  static const std::vector<double> table = [] {
    std::vector<double> t(4096);
    for (size_t i = 0; i < t.size(); ++i) t[i] = std::sin(double(i) * 2 * M_PI / 4096);
    return t;
  }();
  return table[static_cast<size_t>(std::lround(v * 4096 / (2 * M_PI)) & 4095)];
}

std::vector<uint8_t> plasma(int f) {
  std::vector<uint8_t> px(WIDTH * HEIGHT);
  const double t = f * 0.12;
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      const double r = std::hypot(x - 320 - 100 * sine(t * 0.7), y - 200);
      const double v = sine(x * 0.021 + t) + sine(y * 0.034 - t * 1.3) +
                       sine((x + y) * 0.013 + t * 0.6) + sine(r * 0.045 - t * 1.7);
      px[y * WIDTH + x] = static_cast<uint8_t>(std::clamp(8 + v * 2, 0.0, 15.0));
    }
  return px;
}

std::vector<uint8_t> noise(int f) {
  std::vector<uint8_t> px(WIDTH * HEIGHT);
  uint32_t state = 0x9E3779B9u + static_cast<uint32_t>(f) * 0x85EBCA6Bu;
  for (uint8_t& p : px) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    p = static_cast<uint8_t>(state >> 28);
  }
  return px;
}

// A full picture, then frames - 1 delta records.
std::vector<uint8_t> file_of(std::vector<uint8_t> (*make)(int), int frames) {
  dyrfile::Writer w;
  w.header(WIDTH, HEIGHT, static_cast<uint8_t>(frames));
  dyr::lib::Planes shown = dyr::lib::planes_from_indices(make(0).data(), WIDTH, HEIGHT);
  w.record(1, 0).full_picture(0, 0, WIDTH - 1, HEIGHT - 1, shown, dyrfile::Palette{});
  for (int f = 1; f < frames; ++f) {
    dyr::lib::Planes next = dyr::lib::planes_from_indices(make(f).data(), WIDTH, HEIGHT);
    w.record(1, dyr::RECORD_DELTA).raw(dyr::lib::delta_payload(shown, next, nullptr));
    shown = std::move(next);
  }
  return w.bytes;
}

using bench::Stats;
using bench::stats_of;

// The records read from the file and applied: every delta after the first
// picture, through the standard back end.
double play(dyr::Playback& pb, const std::string& path, int frames) {
  dyr::ByteSource& s = pb.source;
  if (s.file != nullptr) dos::stream_close(pb.dos, s.file);
  s = dyr::ByteSource{};
  s.file = dos::stream_open_rb(pb.dos, path.c_str());
  if (s.file == nullptr) {
    std::fprintf(stderr, "bench_delta: cannot open %s\n", path.c_str());
    std::exit(1);
  }
  dos::stream_seek_set(s.file, dyr::HEADER_BYTES);
  dyr::read_word(pb);
  dyr::read_byte(pb);
  dyr::draw_full_picture(pb);
  const auto start = Clock::now();
  for (int f = 1; f < frames; ++f) {
    dyr::read_word(pb);
    dyr::read_byte(pb);
    dyr::apply_delta_record(pb);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (dyr::end_of_stream(pb)) {
    std::fprintf(stderr, "bench_delta: %s ended early\n", path.c_str());
    std::exit(1);
  }
  return seconds;
}

// The floor: the same bytes read from the file, and a whole picture copied
// for each delta record.
double floor_of(const std::string& path, size_t file_bytes, int frames,
                std::vector<uint8_t>& buffer, std::vector<uint8_t>& screen) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  size_t got = 0;
  while (got < file_bytes) {
    const ssize_t r = ::read(fd, buffer.data() + got, std::min<size_t>(65536, file_bytes - got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  const size_t first = dyr::HEADER_BYTES + 3 + PICTURE_BYTES;
  const size_t stride = frames > 1 ? (got - first) / size_t(frames - 1) : 0;
  for (int f = 1; f < frames; ++f) {
    const size_t at = std::min(first + size_t(f - 1) * stride, got - PICTURE_BYTES);
    std::memcpy(screen.data(), buffer.data() + at, PICTURE_BYTES);
    asm volatile("" : : "r"(screen.data()) : "memory");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11, frames = 40;
  std::string dir = (fs::temp_directory_path() / "dyr_bench_delta").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(a.c_str() + 7));
    } else if (a.rfind("--frames=", 0) == 0) {
      frames = std::clamp(std::atoi(a.c_str() + 9), 2, 255);
    } else if (a.rfind("--dir=", 0) == 0) {
      dir = a.substr(6);
    } else {
      std::fprintf(stderr, "usage: bench_delta [--runs=N] [--frames=N] [--dir=FOLDER]\n");
      return 2;
    }
  }
  fs::create_directories(dir);

  pc98::Config config;
  config.far_memory_bytes = 0;
  config.ems_pages = 0;
  auto pb = std::make_unique<dyr::Playback>(config);
  dos::console_set_mode(pb->dos, dos::ConsoleMode::off);
  dyr::start_display(*pb);
  pb->header.picture_width_bytes = 80;
  pb->header.picture_height = 399;

  std::printf("%d frames, %d runs each; medians with their quartiles\n", frames, runs);
  const struct {
    const char* name;
    std::vector<uint8_t> (*make)(int);
  } contents[] = {{"plasma", plasma}, {"noise", noise}};
  for (const auto& c : contents) {
    const std::vector<uint8_t> bytes = file_of(c.make, frames);
    const std::string path = dir + "/" + c.name + ".DYR";
    if (!dyrfile::Writer{bytes}.save(path)) {
      std::fprintf(stderr, "bench_delta: cannot write %s\n", path.c_str());
      return 1;
    }
    std::vector<uint8_t> buffer(bytes.size()), screen(PICTURE_BYTES);
    std::vector<double> plays, floors;
    for (int r = 0; r < runs; ++r) {
      plays.push_back(play(*pb, path, frames));
      floors.push_back(floor_of(path, bytes.size(), frames, buffer, screen));
    }
    const Stats p = stats_of(plays), f = stats_of(floors);
    std::printf(
        "%-7s %5.2f MB of records: deltas %7.3f ms (%.3f-%.3f), read+copy %7.3f ms "
        "(%.3f-%.3f): %.2fx the floor\n",
        c.name, double(bytes.size()) / 1e6, p.median * 1e3, p.low * 1e3, p.high * 1e3,
        f.median * 1e3, f.low * 1e3, f.high * 1e3, p.median / f.median);
  }
  return 0;
}
