// GIF export against ffmpeg and gifsicle on two generated contents: a
// full-screen plasma (every pixel may change every frame) and a small shape
// moving over a still background, 640x400 in 16 colours, 4 ticks a frame,
// with a loop-back record.
//
// For each content it writes the DYR file, exports it to PNG frames (the
// same frames for ffmpeg) and then times, median of the runs:
//   ours:      dyrtool export X.DYR -o ours.gif
//   before:    the same with another dyrtool (--before PATH), when given
//   ffmpeg:    ffmpeg -framerate 10 -i frame_%04d.png out.gif
// and sets our GIF's size beside `gifsicle -O3` of it (and before's GIF).
// Peak memory (maximum resident set) of the export is given for 10 and 255
// frames of the plasma. Last, `ffmpeg -i ours.gif -f null -` decoding our
// GIF, the yardstick of playback speed.
//
//   bench_export [--before DYRTOOL] [--runs N] [FOLDER]   (default: a folder under /tmp)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_spawn.h"
#include "common/dyr_writer.h"
#include "lib/delta_encoder.h"
#include "lib/planes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 640, HEIGHT = 400;
constexpr uint16_t DELAY_TICKS = 4;

struct Indexed {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(WIDTH * HEIGHT);
};

// Sixteen smooth colours, dark blue through orange to white.
dyrfile::Palette plasma_palette() {
  dyrfile::Palette p;
  for (int i = 0; i < 16; ++i)
    p[i] = {static_cast<uint8_t>(std::min(15, i * 2)), static_cast<uint8_t>(i),
            static_cast<uint8_t>(i < 8 ? 15 - i : i - 1)};
  return p;
}

double sin_table(double v) {
  static std::vector<double> table = [] {
    std::vector<double> t(4096);
    for (size_t i = 0; i < t.size(); ++i) t[i] = std::sin(i * 2 * M_PI / 4096);
    return t;
  }();
  const long i = std::lround(v * 4096 / (2 * M_PI));
  return table[static_cast<size_t>(i & 4095)];
}

Indexed plasma(int f) {
  Indexed im;
  const double t = f * 0.12;
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      const double r = std::hypot(x - 320 - 100 * sin_table(t * 0.7), y - 200);
      const double v = sin_table(x * 0.021 + t) + sin_table(y * 0.034 - t * 1.3) +
                       sin_table((x + y) * 0.013 + t * 0.6) + sin_table(r * 0.045 - t * 1.7);
      im.pixels[y * WIDTH + x] = static_cast<uint8_t>(std::clamp(8 + v * 2, 0.0, 15.0));
    }
  return im;
}

// A 48x48 ball of three colours on banded, dithered ground.
Indexed shape(int f) {
  Indexed im;
  const int bx = 40 + (f * 7) % 560, by = 200 + static_cast<int>(140 * sin_table(f * 0.09));
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      int c = 1 + (y / 50) % 6 + ((x + y) & 1 ? 0 : 1);
      const int dx = x - bx, dy = y - by;
      if (dx * dx + dy * dy < 24 * 24) c = dx + dy < -10 ? 15 : (dx + dy < 10 ? 12 : 9);
      im.pixels[y * WIDTH + x] = static_cast<uint8_t>(c);
    }
  return im;
}

// Sixteen levels in a diagonal ramp that slides along, dithered 2x2 between
// neighbouring levels: every colour on screen in every frame.
Indexed gradients(int f) {
  Indexed im;
  static const int DITHER[2][2] = {{0, 2}, {3, 1}};
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      const int v = ((x + y / 2 + f * 6) % 640) * 64 / 640;  // 0..63: 16 levels x 4 steps
      const int level = std::min(15, v / 4 + (v % 4 > DITHER[y & 1][x & 1] ? 1 : 0));
      im.pixels[y * WIDTH + x] = static_cast<uint8_t>(level);
    }
  return im;
}

// The DYR file of frames 0..count-1, with a loop-back record to frame 0.
std::vector<uint8_t> dyr_of(Indexed (*make)(int), int count) {
  dyrfile::Writer w;
  w.header(WIDTH, HEIGHT, static_cast<uint8_t>(count));
  const dyr::lib::Planes first =
      dyr::lib::planes_from_indices(make(0).pixels.data(), WIDTH, HEIGHT);
  w.record(DELAY_TICKS, 0).full_picture(0, 0, WIDTH - 1, HEIGHT - 1, first, plasma_palette());
  dyr::lib::Planes shown = first;
  for (int f = 1; f < count; ++f) {
    dyr::lib::Planes next = dyr::lib::planes_from_indices(make(f).pixels.data(), WIDTH, HEIGHT);
    w.record(DELAY_TICKS, 0).raw(dyr::lib::delta_payload(shown, next, nullptr));
    shown = std::move(next);
  }
  w.record(DELAY_TICKS, 0).raw(dyr::lib::delta_payload(shown, first, nullptr));
  return w.bytes;
}

struct Run {
  double seconds = -1;  // -1: failed or not there
};

// Runs a command (no shell) with its output thrown away.
Run run(const std::vector<std::string>& args) {
  return Run{bench::run_quietly_timed(args, 0)};
}

// The median time of runs runs, or -1.
Run median(const std::vector<std::string>& args, int runs) {
  std::vector<double> times;
  Run out;
  for (int i = 0; i < runs; ++i) {
    const Run r = run(args);
    if (r.seconds < 0) return Run{};
    times.push_back(r.seconds);
  }
  std::sort(times.begin(), times.end());
  out.seconds = times[times.size() / 2];
  return out;
}

uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The peak memory of a command in MB, through /usr/bin/time (a process this
// one starts directly would count this one's memory from before its exec).
double peak_mb(std::vector<std::string> args, const std::string& report) {
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", report});
  if (run(args).seconds < 0) return -1;
  std::FILE* f = std::fopen(report.c_str(), "r");
  long kb = -1;
  if (f) {
    if (std::fscanf(f, "%ld", &kb) != 1) kb = -1;
    std::fclose(f);
  }
  return kb < 0 ? -1 : kb / 1024.0;
}

bool installed(const char* command) {
  return run({"sh", "-c", std::string("command -v ") + command}).seconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = (fs::temp_directory_path() / "dyr_bench_export").string(), before;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--before" && i + 1 < argc) {
      before = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      dir = a;
    }
  }
  const std::string ours = (fs::canonical("/proc/self/exe").parent_path() / "dyrtool").string();
  fs::create_directories(dir);
  const bool have_ffmpeg = installed("ffmpeg"), have_gifsicle = installed("gifsicle");
  std::printf("ours: %s%s%s, median of %d runs\n", ours.c_str(),
              before.empty() ? "" : "; before: ", before.c_str(), runs);

  struct Content {
    const char* name;
    Indexed (*make)(int);
  };
  const Content contents[] = {{"plasma", plasma}, {"shape", shape}};
  for (const Content& c : contents) {
    const std::string base = dir + "/" + c.name, dyr = base + ".DYR", frames = base + "_frames/";
    const std::string gif = base + ".gif", before_gif = base + "_before.gif";
    const std::string ffmpeg_gif = base + "_ffmpeg.gif", o3 = base + "_O3.gif";
    if (!save(dyr, dyr_of(c.make, 255))) {
      std::fprintf(stderr, "%s: cannot be written\n", dyr.c_str());
      return 1;
    }
    fs::remove_all(frames);
    if (run({ours, "export", dyr, "-o", frames, "--force"}).seconds < 0) {
      std::fprintf(stderr, "%s: export to PNG frames failed\n", dyr.c_str());
      return 1;
    }
    std::printf("\n%s: 255 frames of 640x400 and the loop-back record, DYR %ju bytes\n", c.name,
                size_of(dyr));
    const Run mine = median({ours, "export", dyr, "-o", gif, "--force"}, runs);
    if (mine.seconds < 0) {
      std::fprintf(stderr, "%s: export failed\n", dyr.c_str());
      return 1;
    }
    std::printf("  ours:   %.3f s, GIF %ju bytes\n", mine.seconds, size_of(gif));
    Run old;
    if (!before.empty()) {
      old = median({before, "export", dyr, "-o", before_gif}, runs);
      if (old.seconds >= 0)
        std::printf("  before: %.3f s, GIF %ju bytes\n", old.seconds, size_of(before_gif));
    }
    if (have_ffmpeg) {
      const Run ff = median({"ffmpeg", "-nostdin", "-y", "-v", "error", "-framerate", "10", "-i",
                             frames + "frame_%04d.png", ffmpeg_gif},
                            runs);
      if (ff.seconds > 0) {
        std::printf("  ffmpeg -framerate 10 -i frame_%%04d.png out.gif: %.3f s, GIF %ju bytes\n",
                    ff.seconds, size_of(ffmpeg_gif));
        std::printf("  time ratio ours/ffmpeg: %.2f", mine.seconds / ff.seconds);
        if (old.seconds > 0) std::printf(" (before/ffmpeg: %.2f)", old.seconds / ff.seconds);
        std::printf("\n");
      }
    }
    if (have_gifsicle && run({"gifsicle", "-O3", gif, "-o", o3}).seconds >= 0) {
      std::printf("  gifsicle -O3 of ours: %ju bytes; size ratio ours/gifsicle: %.4f\n",
                  size_of(o3), static_cast<double>(size_of(gif)) / size_of(o3));
      if (old.seconds > 0 && run({"gifsicle", "-O3", before_gif, "-o", o3}).seconds >= 0)
        std::printf("  gifsicle -O3 of before's: %ju bytes; before/gifsicle: %.4f\n", size_of(o3),
                    static_cast<double>(size_of(before_gif)) / size_of(o3));
    }
  }

  // Video export (H.264 4:2:0 at scale 2, the default) against ffmpeg on the
  // same frames as PNG pictures at the screen's size, scaled in its filter
  // graph the same way, at the same settings.
  if (have_ffmpeg) {
    std::printf(
        "\nvideo export against ffmpeg -framerate 25 -i frame_%%04d.png (the same frames):\n");
    for (const Content& c : contents) {
      const std::string base = dir + "/" + c.name, dyr = base + ".DYR";
      const std::string frames = base + "_screen_frames/", mp4 = base + ".mp4";
      const std::string ff_mp4 = base + "_ffmpeg.mp4", old_mp4 = base + "_before.mp4";
      fs::remove_all(frames);
      if (run({ours, "export", dyr, "-o", frames, "--scale=1", "-q", "--force"}).seconds < 0)
        continue;
      const Run mine = median({ours, "export", dyr, "-o", mp4, "-q", "--force"}, runs);
      const Run ff = median({"ffmpeg",
                             "-nostdin",
                             "-y",
                             "-v",
                             "error",
                             "-framerate",
                             "25",
                             "-i",
                             frames + "frame_%04d.png",
                             "-vf",
                             "scale=iw*2:ih*2:flags=neighbor,pad=ceil(iw/2)*2:ceil(ih/2)*2",
                             "-c:v",
                             "libx264",
                             "-preset",
                             "veryfast",
                             "-crf",
                             "12",
                             "-pix_fmt",
                             "yuv420p",
                             "-profile:v",
                             "high",
                             ff_mp4},
                            runs);
      if (mine.seconds < 0 || ff.seconds < 0) continue;
      std::printf(
          "  %-7s ours %.3f s, %ju bytes; ffmpeg %.3f s, %ju bytes: time %.2fx, size %.3fx\n",
          c.name, mine.seconds, size_of(mp4), ff.seconds, size_of(ff_mp4),
          mine.seconds / ff.seconds, double(size_of(mp4)) / double(size_of(ff_mp4)));
      if (!before.empty()) {
        const Run old = median({before, "export", dyr, "-o", old_mp4, "-q", "--force"}, runs);
        if (old.seconds >= 0)
          std::printf("  %-7s before %.3f s, %ju bytes: time %.2fx, size %.3fx\n", c.name,
                      old.seconds, size_of(old_mp4), old.seconds / ff.seconds,
                      double(size_of(old_mp4)) / double(size_of(ff_mp4)));
      }
    }
  }

  // GIF sizes against gifsicle -O3 of the same GIF, over five contents: the
  // two above, the gradients, the demo and a video clip encoded by dyrtool.
  if (have_gifsicle) {
    std::printf("\nGIF size against gifsicle -O3 of it:\n");
    const std::string self = fs::canonical("/proc/self/exe").parent_path().string();
    const std::string gradients_dyr = dir + "/gradients.DYR", clip_dyr = dir + "/CLIP.DYR";
    if (!save(gradients_dyr, dyr_of(gradients, 60))) return 1;
    bool have_clip = false;
    if (have_ffmpeg) {
      const std::string clip = dir + "/clip.mp4";
      have_clip = run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=320x240:rate=10", "-t", "4", clip})
                          .seconds >= 0 &&
                  run({ours, "encode", clip, "-o", clip_dyr, "-q", "--force"}).seconds >= 0;
    }
    const std::pair<const char*, std::string> files[] = {
        {"plasma", dir + "/plasma.DYR"},
        {"gradients", gradients_dyr},
        {"shape", dir + "/shape.DYR"},
        {"demo", self + "/demo/DEMO.DYR"},
        {"clip", have_clip ? clip_dyr : std::string()}};
    for (const auto& [name, dyr] : files) {
      if (dyr.empty()) continue;
      const std::string gif = dir + "/size_" + name + ".gif",
                        o3 = dir + "/size_" + name + "_O3.gif";
      if (run({ours, "export", dyr, "-o", gif, "--force", "-q"}).seconds < 0 ||
          run({"gifsicle", "-O3", gif, "-o", o3}).seconds < 0)
        continue;
      std::printf("  %-9s ours %9ju bytes, gifsicle -O3 %9ju: %.4f", name, size_of(gif),
                  size_of(o3), double(size_of(gif)) / double(size_of(o3)));
      const std::string old_gif = dir + "/size_" + name + "_before.gif";
      fs::remove(old_gif);
      if (!before.empty() && run({before, "export", dyr, "-o", old_gif, "-q"}).seconds >= 0)
        std::printf("; before %9ju: %.4f", size_of(old_gif),
                    double(size_of(old_gif)) / double(size_of(o3)));
      std::printf("\n");
    }
  }

  std::printf("\npeak memory of the export (maximum resident set), plasma:\n");
  for (int count : {10, 255}) {
    const std::string dyr = dir + "/peak.DYR", gif = dir + "/peak.gif", report = dir + "/peak.txt";
    if (!save(dyr, dyr_of(plasma, count))) return 1;
    std::printf("  %3d frames (DYR %ju bytes): ours %.1f MB", count, size_of(dyr),
                peak_mb({ours, "export", dyr, "-o", gif, "--force"}, report));
    if (!before.empty())
      std::printf(", before %.1f MB", peak_mb({before, "export", dyr, "-o", gif}, report));
    std::printf("\n");
  }

  if (have_ffmpeg) {
    const std::string gif = dir + "/plasma.gif";
    const Run ff =
        median({"ffmpeg", "-nostdin", "-v", "error", "-i", gif, "-f", "null", "-"}, runs);
    if (ff.seconds > 0)
      std::printf("\nffmpeg -i plasma.gif -f null -: %.3f s, %.0f frames/s\n", ff.seconds,
                  256 / ff.seconds);
  }
  return 0;
}
