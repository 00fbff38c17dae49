// `dyrtool export`: validate the command, capture one pass (and the
// loop-back record when the output loops), crop, and write to the sink.
#include "dyrtool/export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

#include "dyrtool/export_sinks.h"
#include "dyrtool/frame.h"
#include "dyrtool/text_case.h"
#include "host/render.h"
#include "pc98/machine.h"

namespace dyrtool {

namespace {

constexpr uint32_t TICKS_PER_SECOND = 100;
constexpr int TEXT_COLOURS = 8;

enum class Kind : uint8_t { gif, png_frames, video };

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

// --- the steps of an export -----------------------------------------------------

int fail(const std::string& message) {
  std::fprintf(stderr, "dyrtool export: %s\n", message.c_str());
  return 1;
}

// The command's options and what the output names; 0, or the exit status
// after the message.
int validate(const ExportCommand& c, TimingOptions& timing, Kind& kind) {
  std::string error;
  if (!parse_player_options(c.player_options, timing, error)) {
    fail(error);
    return 2;  // a usage error, like an unknown option
  }
  if (c.scale < 0 || c.scale > 16) return fail("--scale takes 1 to 16");
  if (!(c.pause_hold_seconds >= 0) || c.pause_hold_seconds > 655.35)
    return fail("--pause-hold takes 0 to 655.35 seconds");

  kind = Kind::png_frames;
  if (ends_with_any_case(c.output, ".gif")) {
    kind = Kind::gif;
  } else if (ends_with_any_case(c.output, ".mp4") || ends_with_any_case(c.output, ".mkv") ||
             ends_with_any_case(c.output, ".webm")) {
    kind = Kind::video;
    if (!ffmpeg_installed())
      return fail("video output needs the ffmpeg command, which is not installed (or not on PATH)");
  } else if (ends_with_any_case(c.output, ".png") && c.output.find('%') == std::string::npos) {
    return fail(c.output + ": PNG frames need a folder or a name with %d (such as frame%04d.png)");
  }
  return 0;
}

struct Shot {
  Frame frame;
  uint32_t ticks;
};

// Every record is decoded into a whole-screen frame first: the automatic
// area depends on whether a text record comes at all.
struct Capture {
  std::vector<Shot> shots;
  bool saw_text = false;
  bool complete = true;  // the whole pass was read
  uint32_t hold_ticks = 0;

  void take(const RecordInfo& info, bool with_text) {
    uint32_t ticks = info.timer_ticks;
    if (info.type == RECORD_PAUSE && info.role == RecordRole::frame)
      ticks = std::max(ticks, hold_ticks);
    if (info.type == RECORD_TEXT && info.role != RecordRole::first) saw_text = true;
    shots.push_back({capture_frame(Crop{}, with_text), ticks});
  }
};

// One pass of the file, the first frame to the last, each record a shot.
Capture capture_pass(Session& session, const ExportCommand& c) {
  Capture capture;
  capture.hold_ticks = static_cast<uint32_t>(std::lround(c.pause_hold_seconds * TICKS_PER_SECOND));
  const uint32_t pass = session.header().frame_count > 1 ? session.header().frame_count : 1;
  for (uint32_t n = 1; n <= pass; ++n) {
    if (!session.more()) {
      std::fprintf(stderr, "dyrtool export: %s: the stream ends after %u of %u records\n",
                   c.input.c_str(), n - 1, pass);
      capture.complete = false;
      break;
    }
    const RecordInfo info = session.next(n == 1 ? RecordRole::first : RecordRole::frame);
    if (info.cut) {
      std::fprintf(stderr,
                   "dyrtool export: %s: record %u is cut short; the export ends before it\n",
                   c.input.c_str(), n);
      capture.complete = false;
      break;
    }
    capture.take(info, c.text);
  }
  return capture;
}

// Whether the output loops; when it does and the file has a loop-back
// record, that record's shot is added (unless the wrap shows it already).
bool add_loop_back(Session& session, const ExportCommand& c, Kind kind, Capture& capture) {
  std::vector<Shot>& shots = capture.shots;
  const bool has_loop_back = capture.complete && session.more();
  const bool loop = c.loop.value_or(kind == Kind::gif && has_loop_back);
  if (loop && has_loop_back) {
    const RecordInfo info = session.next(RecordRole::loop_back);
    if (info.cut) {
      std::fprintf(stderr, "dyrtool export: %s: the loop-back record is cut short; left out\n",
                   c.input.c_str());
    } else {
      capture.take(info, c.text);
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
  return loop;
}

// The part of the screen that is written: the picture area, or the whole
// screen when asked or when text records are drawn around the picture.
Crop crop_for(const ExportCommand& c, const HeaderInfo& h, bool saw_text) {
  Crop crop;
  const bool whole_screen =
      c.area == Area::screen || (c.area == Area::automatic && c.text && saw_text);
  if (!whole_screen && h.width > 0 && h.height > 0) {
    crop.width = std::min<int>(h.width, host::SCREEN_WIDTH);
    crop.height = std::min<int>(h.height, host::SCREEN_HEIGHT);
  }
  return crop;
}

// The top left crop.width x crop.height of a whole-screen frame.
Frame cropped(Frame&& screen, const Crop& crop) {
  if (crop.width == host::SCREEN_WIDTH && crop.height == host::SCREEN_HEIGHT)
    return std::move(screen);
  Frame out;
  out.width = crop.width;
  out.height = crop.height;
  out.palette = screen.palette;
  out.pixels.resize(static_cast<size_t>(crop.width) * crop.height);
  for (int y = 0; y < crop.height; ++y)
    std::copy_n(screen.pixels.begin() + static_cast<ptrdiff_t>(y) * host::SCREEN_WIDTH, crop.width,
                out.pixels.begin() + static_cast<ptrdiff_t>(y) * crop.width);
  return out;
}

std::unique_ptr<Sink> make_sink(const ExportCommand& c, Kind kind, bool loop, std::string& error) {
  if (kind == Kind::gif) return make_gif_sink(c.output, loop);
  if (kind == Kind::video) return make_video_sink(c.output, c.lossless);
  std::string pattern, timing_path;
  if (!png_pattern(c.output, pattern, timing_path, error)) return nullptr;
  return std::make_unique<PngSink>(pattern, timing_path);
}

// Every shot cropped and scaled into the sink; each frame is let go once
// written.
bool write_shots(std::vector<Shot>& shots, const Crop& crop, const ExportCommand& c, Sink& sink,
                 std::string& error) {
  for (Shot& s : shots) {
    if (!sink.frame(scaled(cropped(std::move(s.frame), crop), c.scale, c.four_three), s.ticks,
                    error))
      return false;
    s.frame = Frame{};
  }
  return sink.finish(error);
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

int run_export(const ExportCommand& command) {
  return run_export(command, nullptr);
}

int run_export(const ExportCommand& command, const SinkMaker& make) {
  TimingOptions timing;
  Kind kind = Kind::png_frames;
  if (const int status = validate(command, timing, kind); status != 0) return status;
  ExportCommand c = command;
  if (c.scale == 0) c.scale = kind == Kind::video ? 2 : 1;

  Session session;
  std::string error;
  if (!session.open(c.input, timing, error)) {
    std::fprintf(stderr, "dyrtool export: %s: %s\n", c.input.c_str(), error.c_str());
    return 2;
  }
  if (session.timing_cancelled())
    std::fprintf(
        stderr,
        "dyrtool export: note: the file's fixed-timing mark cancels /S and /F, as in the player\n");

  Capture capture = capture_pass(session, c);
  if (capture.shots.empty()) return fail(c.input + ": no frame can be shown");
  const bool loop = add_loop_back(session, c, kind, capture);
  const Crop crop = crop_for(c, session.header(), capture.saw_text);

  const std::unique_ptr<Sink> sink = make ? make(loop) : make_sink(c, kind, loop, error);
  if (!sink || !write_shots(capture.shots, crop, c, *sink, error)) return fail(error);
  return 0;
}

}  // namespace dyrtool
