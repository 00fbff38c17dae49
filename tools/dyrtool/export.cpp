// `dyrtool export`: validate the command, capture one pass (and the
// loop-back record when the output loops), crop, and write to the sink.
#include "dyrtool/export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "dyrtool/export_sinks.h"
#include "dyrtool/frame.h"
#include "dyrtool/progress.h"
#include "dyrtool/text_case.h"
#include "host/output_file.h"
#include "host/render.h"
#include "pc98/machine.h"

namespace dyrtool {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t TICKS_PER_SECOND = 100;
constexpr int TEXT_COLOURS = 8;

enum class Kind : uint8_t { gif, png_frames, video };

// --- pictures from the machine -------------------------------------------------

struct Crop {
  int width = host::SCREEN_WIDTH;
  int height = host::SCREEN_HEIGHT;
};

// The monitor picture as colour numbers, the crop at the top left: the 16
// graphics colours, and the eight text colours after them when the text
// screen is drawn over it. A text pixel that shows the colour of the
// graphics under it keeps the graphics' number, so a frame without a
// visible text pixel keeps to 16 colours.
class Camera {
 public:
  Frame shoot(const pc98::Machine& machine, const Crop& crop, bool with_text) {
    host::render_indexed(machine, picture_);
    Frame f;
    f.width = crop.width;
    f.height = crop.height;
    f.palette.assign(picture_.palette.begin(), picture_.palette.end());
    f.pixels.resize(static_cast<size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
      std::copy_n(picture_.pixels.begin() + static_cast<ptrdiff_t>(y) * host::SCREEN_WIDTH, f.width,
                  f.pixels.begin() + static_cast<ptrdiff_t>(y) * f.width);
    if (!with_text) return f;
    host::render_text_pixels(machine, text_);
    // What each text pixel finally shows (a later one covers an earlier one).
    layer_.resize(picture_.pixels.size());
    for (const host::TextPixel& p : text_)
      layer_[p.at] = static_cast<uint8_t>(1 + (p.colour & (TEXT_COLOURS - 1)));
    // Anywhere on the screen, the crop or not, a text pixel of its own
    // colour brings the text colours into the frame's palette.
    bool text_seen = false;
    for (const host::TextPixel& p : text_) {
      if (layer_[p.at] == 0) continue;  // done
      const uint8_t colour = static_cast<uint8_t>(layer_[p.at] - 1);
      layer_[p.at] = 0;
      const uint8_t graphics = picture_.pixels[p.at];
      if (host::text_colour(colour) == picture_.palette[graphics]) continue;
      text_seen = true;
      const int x = static_cast<int>(p.at % host::SCREEN_WIDTH);
      const int y = static_cast<int>(p.at / host::SCREEN_WIDTH);
      if (x < f.width && y < f.height)
        f.pixels[static_cast<size_t>(y) * f.width + x] = static_cast<uint8_t>(16 + colour);
    }
    if (text_seen)
      for (int c = 0; c < TEXT_COLOURS; ++c)
        f.palette.push_back(host::text_colour(static_cast<uint8_t>(c)));
    return f;
  }

 private:
  host::IndexedPicture picture_;
  std::vector<host::TextPixel> text_;
  std::vector<uint8_t> layer_;  // 1 + text colour where a text pixel is, else 0
};

// --- the steps of an export -----------------------------------------------------

int fail(const std::string& message) {
  std::fprintf(stderr, "dyrtool export: %s\n", message.c_str());
  return 1;
}

int refuse(const std::string& message) {
  fail(message);
  return 2;
}

bool names_a_folder(const std::string& output) {
  std::error_code ec;
  return (!output.empty() && output.back() == '/') || fs::is_directory(output, ec);
}

// Whether the output may be written: not the input, not an existing file
// (or earlier frames) unless --force; 0, or the exit status after the
// message. replaced gets the files of an earlier PNG export.
int check_output(const ExportCommand& c, Kind kind, std::vector<std::string>& replaced) {
  if (kind != Kind::png_frames) {
    if (const std::string clash = host::output_is_an_input(c.output, {c.input}); !clash.empty())
      return refuse(clash);
    std::error_code ec;
    if (fs::is_regular_file(c.output, ec) && !c.force)
      return refuse(c.output + ": already exists; --force (or -y) replaces it");
    return 0;
  }
  std::string pattern, timing, error;
  if (!png_pattern(c.output, pattern, timing, error, false)) return refuse(error);
  size_t others = 0;
  replaced = png_export_files(pattern, timing, others);
  for (const std::string& file : replaced)
    if (const std::string clash = host::output_is_an_input(file, {c.input}); !clash.empty())
      return refuse(clash);
  if (c.force) return 0;
  if (c.output.find('%') == std::string::npos && replaced.size() + others > 0)
    return refuse(c.output +
                  ": the folder is not empty; --force (or -y) replaces the frames and "
                  "timing.txt of an earlier export (other files stay)");
  if (!replaced.empty())
    return refuse(replaced.front() +
                  ": already exists; --force (or -y) replaces the frames "
                  "and timing.txt of an earlier export");
  return 0;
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

  // Only a name ending in "/", an existing folder or a %d pattern is a
  // folder of frames; any other name must say its kind by its extension.
  kind = Kind::png_frames;
  if (names_a_folder(c.output)) {
    kind = Kind::png_frames;
  } else if (ends_with_any_case(c.output, ".gif")) {
    kind = Kind::gif;
  } else if (ends_with_any_case(c.output, ".mp4") || ends_with_any_case(c.output, ".mkv") ||
             ends_with_any_case(c.output, ".webm")) {
    kind = Kind::video;
    if (!ffmpeg_installed())
      return fail("video output needs the ffmpeg command, which is not installed (or not on PATH)");
  } else if (c.output.find('%') != std::string::npos) {
    kind = Kind::png_frames;
  } else if (ends_with_any_case(c.output, ".png")) {
    return refuse(c.output +
                  ": PNG frames need a folder or a name with %d (such as frame%04d.png)");
  } else {
    return refuse(c.output +
                  ": not a kind of output dyrtool knows; use a name ending in .gif, .mp4, "
                  ".mkv or .webm, a folder (ending in /) for PNG frames, or a name with %d "
                  "(such as frame%04d.png)");
  }
  return 0;
}

// Whether the output loops, and the part of the screen it shows: the
// picture area, or the whole screen when asked or when text records are
// drawn around the picture. Both may depend on the whole pass (is there a
// loop-back record, does a text record come at all); the pass is then
// surveyed first, so that the frames can go to the sink as they are taken.
struct Plan {
  bool loop = false;
  Crop crop;
};

bool plan_export(Session& session, const ExportCommand& c, Kind kind, Plan& plan,
                 std::string& error) {
  const HeaderInfo& h = session.header();
  Crop picture;
  if (h.width > 0 && h.height > 0) {
    picture.width = std::min<int>(h.width, host::SCREEN_WIDTH);
    picture.height = std::min<int>(h.height, host::SCREEN_HEIGHT);
  }
  const bool area_open = c.area == Area::automatic && c.text &&
                         (picture.width != Crop{}.width || picture.height != Crop{}.height);
  const bool loop_open = kind == Kind::gif && !c.loop.has_value();
  PassSurvey survey;
  if ((area_open || loop_open) && !session.survey(survey, error)) return false;
  plan.loop = c.loop.value_or(kind == Kind::gif && survey.loop_back);
  const bool saw_text = survey.text || (plan.loop && survey.loop_back_text);
  const bool whole_screen = c.area == Area::screen || (area_open && saw_text);
  plan.crop = whole_screen ? Crop{} : picture;
  return true;
}

// Each record's picture, cropped and scaled, goes to the sink as it is
// taken; the sink is made with the first. Only the first frame is kept
// beside it, to compare the loop-back record's with.
class Export {
 public:
  // replaced: the files of an earlier PNG export that this one replaces;
  // make: the sink to use instead of the one the output names (memory).
  Export(const ExportCommand& c, Kind kind, const Plan& plan, std::vector<std::string> replaced,
         const SinkMaker& make)
      : c_(c), kind_(kind), plan_(plan), replaced_(std::move(replaced)), make_(make) {
    hold_ticks_ = static_cast<uint32_t>(std::lround(c.pause_hold_seconds * TICKS_PER_SECOND));
  }

  // One pass of the file, the first frame to the last, each record a frame;
  // then the loop-back record when the output loops.
  bool run(Session& session, std::string& error) {
    const uint32_t pass = session.header().frame_count > 1 ? session.header().frame_count : 1;
    bool complete = true;
    Progress progress("dyrtool export", "frame", pass);
    for (uint32_t n = 1; n <= pass; ++n) {
      progress.update(n);
      if (!session.more()) {
        std::fprintf(stderr, "dyrtool export: %s: the stream ends after %u of %u records\n",
                     c_.input.c_str(), n - 1, pass);
        complete = false;
        break;
      }
      const RecordInfo info = session.next(n == 1 ? RecordRole::first : RecordRole::frame);
      if (info.cut) {
        std::fprintf(stderr,
                     "dyrtool export: %s: record %u is cut short; the export ends before it\n",
                     c_.input.c_str(), n);
        complete = false;
        break;
      }
      if (!take(session, info, error)) return false;
      detail("dyrtool export: record %u: type %u, timer count %u", n, info.type, info.timer_ticks);
    }
    progress.finish();
    if (frames_ == 0) {
      error = c_.input + ": no frame can be shown";
      return false;
    }
    const bool has_loop_back = complete && session.more();
    if (plan_.loop && has_loop_back) {
      const RecordInfo info = session.next(RecordRole::loop_back);
      if (info.cut) {
        std::fprintf(stderr, "dyrtool export: %s: the loop-back record is cut short; left out\n",
                     c_.input.c_str());
      } else if (!take(session, info, error)) {
        return false;
      }
    } else if (c_.loop.value_or(false) && !has_loop_back) {
      std::fprintf(
          stderr,
          "dyrtool export: note: %s has no loop-back record; the GIF loops to its first frame\n",
          c_.input.c_str());
    }
    return sink_->finish(error);
  }

 private:
  bool take(const Session& session, const RecordInfo& info, std::string& error) {
    uint32_t ticks = info.timer_ticks;
    if (info.type == RECORD_PAUSE && info.role == RecordRole::frame)
      ticks = std::max(ticks, hold_ticks_);
    Frame frame = camera_.shoot(session.machine(), plan_.crop, c_.text);
    if (info.role == RecordRole::loop_back && kind_ == Kind::gif && ticks <= 2 * first_ticks_ &&
        same_picture(frame, first_)) {
      // A GIF wraps to frame 1, while the player goes on with record 2. When
      // the loop-back record restores the first picture, frame 1 already
      // shows it at the wrap: the loop-back frame would hold that picture
      // twice over, so it is left out whenever that brings the wrap closer
      // to the player's timing (the loop-back delay at most twice frame 1's).
      return true;
    }
    if (frames_++ == 0) {
      if (plan_.loop && kind_ == Kind::gif) first_ = frame;
      first_ticks_ = ticks;
      sink_ = make_sink(error);
      if (!sink_) return false;
    }
    // The video's frames are scaled by ffmpeg, all but the 4:3 stretch.
    const int scale = kind_ == Kind::video && !make_ ? 1 : c_.scale;
    return sink_->frame(scaled(std::move(frame), scale, c_.four_three), ticks, error);
  }

  std::unique_ptr<Sink> make_sink(std::string& error) const {
    if (make_) return make_(plan_.loop);
    if (kind_ == Kind::gif) return make_gif_sink(c_.output, plan_.loop);
    if (kind_ == Kind::video) return make_video_sink(c_.output, c_.lossless, c_.scale);
    std::string pattern, timing_path;
    if (!png_pattern(c_.output, pattern, timing_path, error)) return nullptr;
    auto sink = std::make_unique<PngSink>(pattern, timing_path);
    sink->set_replaced(replaced_);
    return sink;
  }

  const ExportCommand& c_;
  Kind kind_;
  Plan plan_;
  std::vector<std::string> replaced_;
  const SinkMaker& make_;  // or the sink the output names
  uint32_t hold_ticks_ = 0;
  Camera camera_;
  std::unique_ptr<Sink> sink_;
  uint32_t frames_ = 0;
  Frame first_;
  uint32_t first_ticks_ = 0;
};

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
  std::vector<std::string> replaced;
  // An output in memory names no file to check.
  if (!make)
    if (const int status = check_output(command, kind, replaced); status != 0) return status;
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

  Plan plan;
  if (!plan_export(session, c, kind, plan, error)) {
    std::fprintf(stderr, "dyrtool export: %s: %s\n", c.input.c_str(), error.c_str());
    return 2;
  }
  Export run(c, kind, plan, std::move(replaced), make);
  if (!run.run(session, error)) return fail(error);
  return 0;
}

}  // namespace dyrtool
