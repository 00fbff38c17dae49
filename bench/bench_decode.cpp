// Decoding speed on the simulated standard machine: a long stream of delta
// records through the standard back end (MB/s of stream), and the time of
// one full-screen picture. The stream is preloaded into far memory, as it is
// when it fits.
//
// Usage: bench_decode [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "anim/byte_source.h"
#include "anim/header.h"
#include "bench_playback_of.h"
#include "common/dyr_writer.h"
#include "decode/delta.h"
#include "decode/picture.h"
#include "display/backend.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "state/records.h"

namespace {

using bench::pb;
using bench::power_playback;

using Clock = std::chrono::steady_clock;

void power_on() {
  pc98::Config config;
  config.far_memory_bytes = 520000;
  power_playback(config);
  dos::console_set_mode(pb().dos, dos::ConsoleMode::off);
  dyr::start_display(pb());
}

// Puts the bytes into one far block and points the byte source at it.
void preload(const std::vector<uint8_t>& bytes) {
  bool ok = false;
  const pc98::FarPtr start = dos::far_alloc(pb().dos, static_cast<uint32_t>(bytes.size()), ok);
  if (!ok) {
    std::fprintf(stderr, "bench_decode: no far block of %zu bytes\n", bytes.size());
    std::exit(1);
  }
  pb().machine.write_block(start, bytes.data(), bytes.size());
  pb().source.storage_mode = dyr::STORE_FAR;
  pb().source.data_size = static_cast<uint32_t>(bytes.size());
  pb().source.block_start = start;
  pb().source.read_cursor = start;
  pb().source.far_consumed = 0;
  pb().source.ended = false;
}

// Delta records shaped like animation frames: a moving block of changed
// bytes, short advances within it, a word advance between blocks, one to
// four planes per run; one record in 20 loads a palette.
std::vector<uint8_t> delta_stream(size_t target_bytes, size_t& records) {
  std::vector<uint8_t> out;
  records = 0;
  dyrfile::Palette palette{};
  for (uint32_t k = 0; out.size() < target_bytes; ++k) {
    dyrfile::DeltaBuilder d;
    for (int block = 0; block < 6; ++block) {
      d.run(static_cast<uint16_t>(1000 + (k * 37 + block * 811) % 3000), 15, {1, 2, 3, 4});
      for (int i = 0; i < 60; ++i) {
        const uint16_t advance = static_cast<uint16_t>(i % 8 == 7 ? 60 + i : 1 + i % 5);
        d.run(advance, static_cast<uint8_t>(1 + (i + k) % 15),
              {static_cast<uint8_t>(i), static_cast<uint8_t>(k), 0x55, 0xAA});
      }
    }
    const std::vector<uint8_t> r = d.finish(k % 20 == 0 ? &palette : nullptr);
    out.insert(out.end(), r.begin(), r.end());
    ++records;
  }
  return out;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 20;

  power_on();
  size_t records = 0;
  const std::vector<uint8_t> stream = delta_stream(480000, records);
  preload(stream);
  dyr::save_loop_point(pb());
  const auto t0 = Clock::now();
  for (int rep = 0; rep < repetitions; ++rep) {
    dyr::restore_loop_point(pb());
    for (size_t r = 0; r < records; ++r) dyr::apply_delta_record(pb());
  }
  const double delta_s = seconds_since(t0);
  const double megabytes = double(stream.size()) * repetitions / 1e6;
  std::printf("delta stream: %.1f MB in %zu records x %d, %.3f s: %.1f MB/s, %.1f us/record\n",
              megabytes, records, repetitions, delta_s, megabytes / delta_s,
              delta_s * 1e6 / double(records * repetitions));

  power_on();
  dyrfile::Writer w;
  std::array<std::vector<uint8_t>, 4> planes;
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 32000; ++i) planes[p].push_back(static_cast<uint8_t>(i * 7 + p));
  w.full_picture(0, 0, 639, 399, planes, dyrfile::Palette{});
  preload(w.bytes);
  dyr::save_loop_point(pb());
  const auto t1 = Clock::now();
  for (int rep = 0; rep < repetitions; ++rep) {
    dyr::restore_loop_point(pb());
    dyr::draw_full_picture(pb());
  }
  const double picture_s = seconds_since(t1);
  std::printf("full-screen picture (%zu bytes): %.2f ms each (%.1f MB/s)\n", w.bytes.size(),
              picture_s * 1e3 / repetitions,
              double(w.bytes.size()) * repetitions / 1e6 / picture_s);

  pb().header.picture_width_bytes = 80;
  pb().header.picture_height = 399;
  const auto t2 = Clock::now();
  for (int rep = 0; rep < repetitions; ++rep) dyr::clear_picture_area(pb());
  std::printf("full-screen clear: %.2f ms each\n", seconds_since(t2) * 1e3 / repetitions);
  return 0;
}
