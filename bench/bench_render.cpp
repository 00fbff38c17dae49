// Monitor pictures per second on the demo's last frame, on both machines:
// render_indexed and render_monitor as the window calls them, beside the
// per-byte sampling they replaced (every plane byte read through read8 and
// the memory map, each pixel put together bit by bit), which is kept here
// as the baseline. The demo is played to its end in process on the virtual
// clock first; its text stays on the screen.
//
//   bench_render [DEMO.DYR] [SECONDS PER FIGURE]
//
// The default demo is the one built beside this program (BUILD/demo/DEMO.DYR).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_playback_of.h"
#include "display/hires.h"
#include "dos/dos.h"
#include "host/render.h"
#include "pc98/graphics.h"
#include "pc98/machine.h"
#include "player/driver.h"
#include "state/records.h"

namespace {

using bench::pb;
using bench::power_playback;

using Clock = std::chrono::steady_clock;

// --- the baseline: one read through the map per byte, one pixel at a time ----

constexpr int PLANE_BYTES = host::SCREEN_WIDTH / 8 * host::SCREEN_HEIGHT;
constexpr uint16_t STANDARD_PLANE_SEG[4] = {
    pc98::layout::STD_PLANE_BLUE_SEG, pc98::layout::STD_PLANE_RED_SEG,
    pc98::layout::STD_PLANE_GREEN_SEG, pc98::layout::STD_PLANE_INTENSITY_SEG};

void per_byte_indexed(const pc98::Machine& machine, host::IndexedPicture& out) {
  out.pixels.resize(host::SCREEN_WIDTH * host::SCREEN_HEIGHT);
  const bool hires = pc98::is_hires(machine.kind());
  uint8_t inverse[16] = {};
  for (int c = 0; c < 16; ++c) inverse[dyr::hires_colour_map[c] & 15] = static_cast<uint8_t>(c);
  for (int i = 0; i < PLANE_BYTES; ++i) {
    uint8_t bytes[4];
    for (int n = 0; n < 4; ++n) {
      bytes[n] = hires ? machine.graphics().hires_plane_byte(n, static_cast<uint32_t>(i))
                       : machine.read8((uint32_t{STANDARD_PLANE_SEG[n]} << 4) + i);
    }
    uint8_t* pixel = &out.pixels[i * 8];
    for (int x = 0; x < 8; ++x) {
      const int shift = 7 - x;
      const int c = ((bytes[0] >> shift) & 1) | ((bytes[1] >> shift) & 1) << 1 |
                    ((bytes[2] >> shift) & 1) << 2 | ((bytes[3] >> shift) & 1) << 3;
      pixel[x] = static_cast<uint8_t>(hires ? inverse[c] : c);
    }
  }
  for (int c = 0; c < 16; ++c) {
    const pc98::PaletteEntry e = hires ? machine.graphics().hires_palette(dyr::hires_colour_map[c])
                                       : machine.graphics().palette(c);
    const int shift = hires ? 4 : 0;
    out.palette[c] = host::Rgb{host::level_to_8bit(static_cast<uint8_t>(e.red >> shift)),
                               host::level_to_8bit(static_cast<uint8_t>(e.green >> shift)),
                               host::level_to_8bit(static_cast<uint8_t>(e.blue >> shift))};
  }
}

// The graphics of render_monitor (no text) the old way.
void per_byte_monitor(const pc98::Machine& machine, std::vector<uint8_t>& rgb) {
  host::IndexedPicture picture;
  per_byte_indexed(machine, picture);
  rgb.resize(static_cast<size_t>(host::SCREEN_WIDTH) * host::SCREEN_HEIGHT * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const host::Rgb c = picture.palette[picture.pixels[i]];
    rgb[i * 3] = c.r;
    rgb[i * 3 + 1] = c.g;
    rgb[i * 3 + 2] = c.b;
  }
}

// --- the demo's last frame ------------------------------------------------------------

bool play_demo(pc98::MachineKind kind, const std::string& demo) {
  pc98::Config config;
  config.kind = kind;
  config.clock = pc98::ClockKind::virtual_;
  power_playback(config);
  dos::console_set_mode(pb().dos, dos::ConsoleMode::off);
  std::string name = "DYRLOAD", file = demo;
  char* argv[] = {name.data(), file.data(), nullptr};
  return dyr::run_playback(pb(), 2, argv) == 0;
}

template <typename Fn>
double calls_per_second(double seconds, Fn fn) {
  fn();  // warm
  long calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int k = 0; k < 10; ++k) fn();
    calls += 10;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return calls / elapsed;
}

void report(const char* what, double baseline, double now) {
  std::printf("  %-34s %8.1f /s  (per byte: %7.1f /s, %5.2fx)\n", what, now, baseline,
              now / baseline);
}

}  // namespace

int main(int argc, char** argv) {
  std::string demo;
  if (argc > 1) {
    demo = argv[1];
  } else {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    demo = (self.parent_path() / "demo" / "DEMO.DYR").string();
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  if (!std::filesystem::exists(demo)) {
    std::fprintf(stderr, "bench_render: no demo at %s (build the demo target)\n", demo.c_str());
    return 2;
  }

  for (const pc98::MachineKind kind : {pc98::MachineKind::standard, pc98::MachineKind::hires}) {
    const char* name = kind == pc98::MachineKind::standard ? "standard" : "high-resolution";
    if (!play_demo(kind, demo)) {
      std::fprintf(stderr, "bench_render: the demo did not play to its end on the %s machine\n",
                   name);
      return 1;
    }
    const pc98::Machine& m = pb().machine;

    // Both ways give the same picture, or the figures mean nothing.
    std::vector<uint8_t> expected, got;
    per_byte_monitor(m, expected);
    host::render_monitor(m, got, false);
    if (expected != got) {
      std::fprintf(stderr, "bench_render: the two ways differ on the %s machine\n", name);
      return 1;
    }

    host::IndexedPicture picture;
    std::vector<uint8_t> rgb;
    std::printf("%s machine, the demo's last frame:\n", name);
    report("render_indexed", calls_per_second(seconds, [&] { per_byte_indexed(m, picture); }),
           calls_per_second(seconds, [&] { host::render_indexed(m, picture); }));
    report("render_monitor, graphics only",
           calls_per_second(seconds, [&] { per_byte_monitor(m, rgb); }),
           calls_per_second(seconds, [&] { host::render_monitor(m, rgb, false); }));
    std::printf("  %-34s %8.1f /s\n", "render_monitor with the text",
                calls_per_second(seconds, [&] { host::render_monitor(m, rgb); }));
  }
  return 0;
}
