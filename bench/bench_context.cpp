// How the player's plain procedures reach their playback, measured: the
// playback passed to each procedure, a playback bound to the running thread
// (thread_local, which in a shared library such as libdyr.so is reached
// through the dynamic TLS model), and the process globals of the player
// before it had instances. The three decoders (bench/context/variants.cpp)
// are built into one shared library, each decodes the same 4 MB of run lists
// into the same planes, in alternating rounds; the figure is each one's
// median against the explicit one's.
//
//   bench_context [--rounds=N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context/variants.h"

namespace {

using Clock = std::chrono::steady_clock;

// Run lists like a frame's: short advances, one to four planes an entry.
std::vector<uint8_t> run_lists(size_t bytes) {
  std::vector<uint8_t> out;
  uint32_t k = 1;
  while (out.size() < bytes) {
    k = k * 1103515245u + 12345u;
    const uint8_t planes = static_cast<uint8_t>(1 + (k >> 16) % 15);
    const uint8_t advance = static_cast<uint8_t>(1 + (k >> 8) % 14);
    out.push_back(static_cast<uint8_t>(advance << 4 | planes));
    for (int p = 0; p < 4; ++p)
      if (planes & (8 >> p)) out.push_back(static_cast<uint8_t>(k >> (p * 5)));
  }
  out.push_back(0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      std::fprintf(stderr, "usage: bench_context [--rounds=N]\n");
      return 2;
    }
  }
  const std::vector<uint8_t> stream = run_lists(4 << 20);
  std::vector<uint8_t> planes(4 * 65536);

  using Decode = uint64_t (*)(ctxbench::Records&);
  const struct {
    const char* name;
    Decode decode;
  } ways[] = {{"playback passed to each procedure", ctxbench::decode_explicit},
              {"playback bound to the thread", ctxbench::decode_thread_bound},
              {"process globals (no instances)", ctxbench::decode_global}};
  std::vector<std::vector<double>> times(std::size(ways));
  uint64_t check[std::size(ways)] = {};
  for (int round = 0; round < rounds; ++round) {
    for (size_t w = 0; w < std::size(ways); ++w) {
      ctxbench::Records r;
      r.next = stream.data();
      r.end = stream.data() + stream.size();
      for (int p = 0; p < 4; ++p) r.planes[p] = planes.data() + p * 65536;
      const auto t0 = Clock::now();
      check[w] = ways[w].decode(r);
      times[w].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
  }
  std::printf("%zu bytes of run lists, %llu plane bytes, median of %d alternating rounds\n",
              stream.size(), static_cast<unsigned long long>(check[0]), rounds);
  double base = 0;
  for (size_t w = 0; w < std::size(ways); ++w) {
    std::vector<double>& t = times[w];
    std::sort(t.begin(), t.end());
    const double median = t[t.size() / 2];
    if (w == 0) base = median;
    std::printf("  %-36s %7.2f ms  %.3f x the first%s\n", ways[w].name, median * 1e3, median / base,
                check[w] == check[0] ? "" : "  (decoded differently!)");
  }
  return 0;
}
