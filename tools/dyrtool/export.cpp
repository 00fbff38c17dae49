#include "dyrtool/export.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dyrtool/frame.h"
#include "dyrtool/gif_writer.h"
#include "host/dumps.h"
#include "host/render.h"
#include "pc98/machine.h"

namespace dyrtool {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t TICKS_PER_SECOND = 100;
constexpr uint32_t BROWSER_MIN_DELAY = 2;  // a GIF delay of 0 or 1 is shown as 100 ms
constexpr int TEXT_COLOURS = 8;

enum class Kind : uint8_t { gif, png_frames, video };

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

// --- pictures from the machine -------------------------------------------------

struct Crop {
  int width = host::SCREEN_WIDTH;
  int height = host::SCREEN_HEIGHT;
};

// The monitor picture as colour numbers: the 16 graphics colours, and the
// eight text colours after them when the text screen is drawn over it.
Frame capture_frame(const Crop& crop, bool with_text) {
  host::IndexedPicture picture;
  host::render_indexed(pc98::machine(), picture);
  Frame f;
  f.width = crop.width;
  f.height = crop.height;
  f.palette.assign(picture.palette.begin(), picture.palette.end());
  f.pixels.resize(static_cast<size_t>(f.width) * f.height);
  std::vector<uint8_t> rgb;
  if (with_text) {
    host::render_monitor(pc98::machine(), rgb, true);
    for (int c = 0; c < TEXT_COLOURS; ++c)
      f.palette.push_back(host::text_colour(static_cast<uint8_t>(c)));
  }
  bool text_seen = false;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const size_t s = static_cast<size_t>(y) * host::SCREEN_WIDTH + x;
      uint8_t index = picture.pixels[s];
      if (with_text) {
        const host::Rgb shown{rgb[s * 3], rgb[s * 3 + 1], rgb[s * 3 + 2]};
        if (!(shown == picture.palette[index])) {
          for (int c = 0; c < TEXT_COLOURS; ++c)
            if (f.palette[16 + c] == shown) {
              index = static_cast<uint8_t>(16 + c);
              text_seen = true;
              break;
            }
        }
      }
      f.pixels[static_cast<size_t>(y) * f.width + x] = index;
    }
  }
  // Without a text pixel the frame keeps to 16 colours.
  if (with_text && !text_seen) f.palette.resize(16);
  return f;
}

// --- where the frames go --------------------------------------------------------

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool frame(const Frame& f, uint32_t ticks, std::string& error) = 0;
  virtual bool finish(std::string& error) = 0;
};

// Animated GIF: frames of 0 or 1 tick are merged into the following one
// (browsers would show them for 100 ms), and a frame that shows the same
// picture as the one before only lengthens it.
class GifSink : public Sink {
 public:
  GifSink(const std::string& path, bool loop) : path_(path), loop_(loop) {}
  bool frame(const Frame& f, uint32_t ticks, std::string& error) override {
    if (!has_) {
      pending_ = f;
      ticks_ = ticks;
      has_ = true;
      return true;
    }
    if (ticks_ <= 1 || same_picture(pending_, f)) {
      if (ticks_ <= 1) pending_ = f;
      ticks_ += ticks;
      return true;
    }
    if (!emit(error)) return false;
    pending_ = f;
    ticks_ = ticks;
    return true;
  }
  bool finish(std::string& error) override {
    if (!has_) {
      error = "no frames to write";
      return false;
    }
    // The last frame has nothing to merge into; looping, it must not be shown
    // as 100 ms.
    if (loop_) ticks_ = std::max(ticks_, BROWSER_MIN_DELAY);
    if (!emit(error)) return false;
    return writer_.close(error);
  }

 private:
  bool emit(std::string& error) {
    if (!opened_) {
      if (!writer_.open(path_, pending_.width, pending_.height, loop_, error)) return false;
      opened_ = true;
    }
    return writer_.add(pending_, ticks_, error);
  }
  std::string path_;
  bool loop_;
  GifWriter writer_;
  bool opened_ = false;
  bool has_ = false;
  Frame pending_;
  uint32_t ticks_ = 0;
};

// Indexed PNG frames named by a printf pattern, and timing.txt beside them
// with each frame's duration in milliseconds.
class PngSink : public Sink {
 public:
  PngSink(std::string pattern, std::string timing_path)
      : pattern_(std::move(pattern)), timing_path_(std::move(timing_path)) {}
  bool frame(const Frame& f, uint32_t ticks, std::string& error) override {
    char name[4096];
    std::snprintf(name, sizeof name, pattern_.c_str(), ++count_);
    if (!host::write_png_indexed(name, f.pixels.data(), f.width, f.height, f.palette, error))
      return false;
    names_.push_back(name);
    ticks_.push_back(ticks);
    return true;
  }
  bool finish(std::string& error) override {
    std::ofstream out(timing_path_);
    out << "# frame, duration in milliseconds\n";
    for (size_t i = 0; i < names_.size(); ++i)
      out << fs::path(names_[i]).filename().string() << ' ' << ticks_[i] * 10 << '\n';
    if (!out) {
      error = timing_path_ + ": cannot be written";
      return false;
    }
    return true;
  }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<uint32_t>& ticks() const { return ticks_; }

 private:
  std::string pattern_;
  std::string timing_path_;
  int count_ = 0;
  std::vector<std::string> names_;
  std::vector<uint32_t> ticks_;
};

bool find_on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Video through ffmpeg: PNG frames in a scratch folder, timed exactly by the
// concat demuxer's durations (frames of 0 ticks are merged into the
// following one, a timestamp cannot repeat), and stored losslessly with full
// colour resolution so that no colour bleeds into its neighbours.
class VideoSink : public Sink {
 public:
  explicit VideoSink(std::string output) : output_(std::move(output)) {
    char tmpl[] = "/tmp/dyrtool-video-XXXXXX";
    if (const char* d = ::mkdtemp(tmpl)) dir_ = d;
    pngs_ = std::make_unique<PngSink>(dir_ + "/frame_%06d.png", dir_ + "/timing.txt");
  }
  ~VideoSink() override {
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }
  bool frame(const Frame& f, uint32_t ticks, std::string& error) override {
    if (dir_.empty()) {
      error = "no scratch folder for the video frames";
      return false;
    }
    if (has_ && ticks_ == 0) {
      pending_ = f;
      ticks_ = ticks;
      return true;
    }
    if (has_ && !pngs_->frame(pending_, ticks_, error)) return false;
    pending_ = f;
    ticks_ = ticks;
    has_ = true;
    return true;
  }
  bool finish(std::string& error) override {
    if (!has_) {
      error = "no frames to write";
      return false;
    }
    if (!pngs_->frame(pending_, std::max<uint32_t>(ticks_, 1), error)) return false;
    const std::string list = dir_ + "/frames.txt";
    {
      std::ofstream out(list);
      out << "ffconcat version 1.0\n";
      for (size_t i = 0; i < pngs_->names().size(); ++i) {
        // Each picture read at 100 frames a second: timestamps to the tick.
        out << "file " << shell_quote(pngs_->names()[i]) << "\noption framerate 100\n";
        char d[32];
        std::snprintf(d, sizeof d, "%.2f", pngs_->ticks()[i] / 100.0);
        out << "duration " << d << "\n";
      }
      // The concat demuxer takes the last duration only from a file that follows.
      out << "file " << shell_quote(pngs_->names().back()) << "\noption framerate 100\n";
      if (!out) {
        error = list + ": cannot be written";
        return false;
      }
    }
    std::string codec;
    if (ends_with(output_, ".mkv")) {
      codec = "-c:v ffv1 -pix_fmt bgr0";
    } else if (ends_with(output_, ".webm")) {
      codec = "-c:v libvpx-vp9 -lossless 1 -pix_fmt yuv444p";
    } else {
      codec = "-c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv444p -video_track_timescale 100";
    }
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f concat -safe 0 -i " +
                                shell_quote(list) + " -fps_mode vfr " + codec + " " +
                                shell_quote(output_);
    const int status = std::system(command.c_str());
    if (status != 0) {
      error = "ffmpeg could not make " + output_ + " (exit status " +
              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status) + ")";
      return false;
    }
    return true;
  }

 private:
  std::string output_;
  std::string dir_;
  std::unique_ptr<PngSink> pngs_;
  bool has_ = false;
  Frame pending_;
  uint32_t ticks_ = 0;
};

// A PNG pattern from the output: a folder (existing, or named with a
// trailing slash) takes frame_0001.png and so on; a name with %d is used as
// it is. timing.txt goes into the frames' folder.
bool png_pattern(const std::string& output, std::string& pattern, std::string& timing,
                 std::string& error) {
  std::error_code ec;
  if (output.find('%') != std::string::npos) {
    // Exactly one conversion, of an integer.
    size_t n = 0;
    for (size_t i = 0; i < output.size(); ++i)
      if (output[i] == '%') {
        if (i + 1 < output.size() && output[i + 1] == '%') {
          ++i;
          continue;
        }
        size_t j = i + 1;
        while (j < output.size() && (std::isdigit(static_cast<unsigned char>(output[j])))) ++j;
        if (j >= output.size() || output[j] != 'd') {
          error = output + ": the pattern takes one %d (such as %04d) and no other conversion";
          return false;
        }
        ++n;
      }
    if (n != 1) {
      error = output + ": the pattern takes exactly one %d";
      return false;
    }
    pattern = output;
    const fs::path dir = fs::path(output).parent_path();
    if (!dir.empty()) fs::create_directories(dir, ec);
    timing = (dir.empty() ? fs::path("timing.txt") : dir / "timing.txt").string();
    return true;
  }
  fs::create_directories(output, ec);
  if (!fs::is_directory(output)) {
    error = output + ": cannot be made a folder" + (ec ? " (" + ec.message() + ")" : "");
    return false;
  }
  pattern = (fs::path(output) / "frame_%04d.png").string();
  timing = (fs::path(output) / "timing.txt").string();
  return true;
}

}  // namespace

bool parse_player_options(const std::vector<std::string>& args, TimingOptions& timing,
                          std::string& error) {
  for (const std::string& arg : args) {
    const std::string a = lower(arg);
    if (a == "/s") {
      timing.slow_play = true;
    } else if (a == "/f") {
      timing.no_wait = true;
    } else if (a.size() > 2 && a.compare(0, 2, "/f") == 0) {
      // As the player reads it: a signed number, its low 8 bits kept.
      const char* p = arg.c_str() + 2;
      while (*p == ' ' || *p == '\t') ++p;
      bool negative = false;
      if (*p == '+' || *p == '-') negative = *p++ == '-';
      if (!std::isdigit(static_cast<unsigned char>(*p))) {
        error = "\"" + arg + "\": /F takes a number (such as /F2)";
        return false;
      }
      uint32_t v = 0;
      while (std::isdigit(static_cast<unsigned char>(*p)))
        v = v * 10 + static_cast<uint32_t>(*p++ - '0');
      if (*p) {
        error = "\"" + arg + "\": /F takes a number (such as /F2)";
        return false;
      }
      if (negative) v = 0u - v;
      timing.speed_divisor = static_cast<uint8_t>(v);
      if (timing.speed_divisor == 0) {
        error = "\"" + arg + "\": a speed divisor of 0 (its low 8 bits) cannot time anything";
        return false;
      }
    } else {
      error = "\"" + arg + "\" is not a player option that changes the timing (/S, /F, /F<n>)";
      return false;
    }
  }
  return true;
}

int run_export(const ExportCommand& c) {
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "dyrtool export: %s\n", message.c_str());
    return 1;
  };
  TimingOptions timing;
  std::string error;
  if (!parse_player_options(c.player_options, timing, error)) {
    fail(error);
    return 2;  // a usage error, like an unknown option
  }
  if (c.scale < 1 || c.scale > 16) return fail("--scale takes 1 to 16");
  if (!(c.pause_hold_seconds >= 0) || c.pause_hold_seconds > 655.35)
    return fail("--pause-hold takes 0 to 655.35 seconds");

  Kind kind = Kind::png_frames;
  if (ends_with(c.output, ".gif")) {
    kind = Kind::gif;
  } else if (ends_with(c.output, ".mp4") || ends_with(c.output, ".mkv") ||
             ends_with(c.output, ".webm")) {
    kind = Kind::video;
    if (!find_on_path("ffmpeg"))
      return fail("video output needs the ffmpeg command, which is not installed (or not on PATH)");
  } else if (ends_with(c.output, ".png") && c.output.find('%') == std::string::npos) {
    return fail(c.output + ": PNG frames need a folder or a name with %d (such as frame%04d.png)");
  }

  Session session;
  if (!session.open(c.input, timing, error)) {
    std::fprintf(stderr, "dyrtool export: %s: %s\n", c.input.c_str(), error.c_str());
    return 2;
  }
  if (session.timing_cancelled())
    std::fprintf(
        stderr,
        "dyrtool export: note: the file's fixed-timing mark cancels /S and /F, as in the player\n");

  const HeaderInfo& h = session.header();
  // Every record is decoded into a whole-screen frame first: the automatic
  // area depends on whether a text record comes at all.
  struct Shot {
    Frame frame;
    uint32_t ticks;
  };
  std::vector<Shot> shots;
  bool saw_text = false;
  const uint32_t hold_ticks =
      static_cast<uint32_t>(std::lround(c.pause_hold_seconds * TICKS_PER_SECOND));
  const Crop full;
  const uint32_t pass = h.frame_count > 1 ? h.frame_count : 1;
  auto take = [&](const RecordInfo& info) {
    uint32_t ticks = info.timer_ticks;
    if (info.type == RECORD_PAUSE && info.role == RecordRole::frame)
      ticks = std::max(ticks, hold_ticks);
    if (info.type == RECORD_TEXT && info.role != RecordRole::first) saw_text = true;
    shots.push_back({capture_frame(full, c.text), ticks});
  };
  bool complete = true;
  for (uint32_t n = 1; n <= pass; ++n) {
    if (!session.more()) {
      std::fprintf(stderr, "dyrtool export: %s: the stream ends after %u of %u records\n",
                   c.input.c_str(), n - 1, pass);
      complete = false;
      break;
    }
    const RecordInfo info = session.next(n == 1 ? RecordRole::first : RecordRole::frame);
    if (info.cut) {
      std::fprintf(stderr,
                   "dyrtool export: %s: record %u is cut short; the export ends before it\n",
                   c.input.c_str(), n);
      complete = false;
      break;
    }
    take(info);
  }
  if (shots.empty()) return fail(c.input + ": no frame can be shown");
  const bool has_loop_back = complete && session.more();
  const bool loop = c.loop.value_or(kind == Kind::gif && has_loop_back);
  if (loop && has_loop_back) {
    const RecordInfo info = session.next(RecordRole::loop_back);
    if (info.cut) {
      std::fprintf(stderr, "dyrtool export: %s: the loop-back record is cut short; left out\n",
                   c.input.c_str());
    } else {
      take(info);
      // A GIF wraps to frame 1, while the player goes on with record 2. When
      // the loop-back record restores the first picture, frame 1 already
      // shows it at the wrap: the loop-back frame would hold that picture
      // twice over, so it is left out whenever that brings the wrap closer
      // to the player's timing (the loop-back delay at most twice frame 1's).
      const Shot& back = shots.back();
      if (kind == Kind::gif && shots.size() > 1 && back.ticks <= 2 * shots.front().ticks &&
          same_picture(back.frame, shots.front().frame)) {
        shots.pop_back();
      }
    }
  } else if (c.loop.value_or(false) && !has_loop_back) {
    std::fprintf(
        stderr,
        "dyrtool export: note: %s has no loop-back record; the GIF loops to its first frame\n",
        c.input.c_str());
  }

  Crop crop;
  const bool whole_screen =
      c.area == Area::screen || (c.area == Area::automatic && c.text && saw_text);
  if (!whole_screen && h.width > 0 && h.height > 0) {
    crop.width = std::min<int>(h.width, host::SCREEN_WIDTH);
    crop.height = std::min<int>(h.height, host::SCREEN_HEIGHT);
  }

  std::unique_ptr<Sink> sink;
  if (kind == Kind::gif) {
    sink = std::make_unique<GifSink>(c.output, loop);
  } else if (kind == Kind::video) {
    sink = std::make_unique<VideoSink>(c.output);
  } else {
    std::string pattern, timing_path;
    if (!png_pattern(c.output, pattern, timing_path, error)) return fail(error);
    sink = std::make_unique<PngSink>(pattern, timing_path);
  }
  for (Shot& s : shots) {
    Frame cropped;
    if (crop.width == host::SCREEN_WIDTH && crop.height == host::SCREEN_HEIGHT) {
      cropped = std::move(s.frame);
    } else {
      cropped.width = crop.width;
      cropped.height = crop.height;
      cropped.palette = s.frame.palette;
      cropped.pixels.resize(static_cast<size_t>(crop.width) * crop.height);
      for (int y = 0; y < crop.height; ++y)
        std::copy_n(s.frame.pixels.begin() + static_cast<ptrdiff_t>(y) * host::SCREEN_WIDTH,
                    crop.width, cropped.pixels.begin() + static_cast<ptrdiff_t>(y) * crop.width);
    }
    if (!sink->frame(scaled(cropped, c.scale, c.four_three), s.ticks, error)) return fail(error);
    s.frame = Frame{};
  }
  if (!sink->finish(error)) return fail(error);
  return 0;
}

}  // namespace dyrtool
