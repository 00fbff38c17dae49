// `dyrtool export`: validate the command, capture one pass (and the
// loop-back record when the output loops), crop, and write to the sink.
#include "dyrtool/export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "dyrtool/api.h"
#include "dyrtool/export_sinks.h"
#include "dyrtool/frame.h"
#include "dyrtool/parallel.h"
#include "dyrtool/progress.h"
#include "dyrtool/text_case.h"

namespace dyrtool {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t TICKS_PER_SECOND = 100;
constexpr int TEXT_COLOURS = 8;

enum class Kind : uint8_t { gif, png_frames, video };

// --- pictures from the machine -------------------------------------------------

struct Crop {
  int width = SCREEN_WIDTH;
  int height = SCREEN_HEIGHT;
};

// The monitor picture as colour numbers, the crop at the top left: the 16
// graphics colours, and the eight text colours after them when the text
// screen is drawn over it. A text pixel that shows the colour of the
// graphics under it keeps the graphics' number, so a frame without a
// visible text pixel keeps to 16 colours.
class Camera {
 public:
  Frame shoot(const dyr::Animation& animation, const Crop& crop, bool with_text) {
    animation.picture(picture_);
    Frame f;
    f.width = crop.width;
    f.height = crop.height;
    f.palette.assign(picture_.rgb.begin(), picture_.rgb.end());
    f.pixels.resize(static_cast<size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
      std::copy_n(picture_.pixels.begin() + static_cast<ptrdiff_t>(y) * SCREEN_WIDTH, f.width,
                  f.pixels.begin() + static_cast<ptrdiff_t>(y) * f.width);
    if (!with_text) return f;
    animation.text_pixels(text_);
    // What each text pixel finally shows (a later one covers an earlier one).
    layer_.resize(picture_.pixels.size());
    for (const dyr::TextPixel& p : text_)
      layer_[p.at] = static_cast<uint8_t>(1 + (p.colour & (TEXT_COLOURS - 1)));
    // Anywhere on the screen, the crop or not, a text pixel of its own
    // colour brings the text colours into the frame's palette.
    bool text_seen = false;
    for (const dyr::TextPixel& p : text_) {
      if (layer_[p.at] == 0) continue;  // done
      const uint8_t colour = static_cast<uint8_t>(layer_[p.at] - 1);
      layer_[p.at] = 0;
      const uint8_t graphics = picture_.pixels[p.at];
      if (dyr::text_colour(colour) == picture_.rgb[graphics]) continue;
      text_seen = true;
      const int x = static_cast<int>(p.at % SCREEN_WIDTH);
      const int y = static_cast<int>(p.at / SCREEN_WIDTH);
      if (x < f.width && y < f.height)
        f.pixels[static_cast<size_t>(y) * f.width + x] = static_cast<uint8_t>(16 + colour);
    }
    if (text_seen)
      for (int c = 0; c < TEXT_COLOURS; ++c)
        f.palette.push_back(dyr::text_colour(static_cast<uint8_t>(c)));
    return f;
  }

 private:
  dyr::Picture picture_;
  std::vector<dyr::TextPixel> text_;
  std::vector<uint8_t> layer_;  // 1 + text colour where a text pixel is, else 0
};

// --- the steps of an export -----------------------------------------------------

int fail(const std::string& message) {
  say("dyrtool export: %s\n", message.c_str());
  return 1;
}

int refuse(const std::string& message) {
  fail(message);
  return 2;
}

// Whether the output may be written: not the input, not an existing file
// (or earlier frames) unless --force; 0, or the exit status after the
// message. replaced gets the files of an earlier PNG export.
int check_output(const ExportCommand& c, Kind kind, std::vector<std::string>& replaced) {
  if (kind != Kind::png_frames) {
    if (const std::string clash = dyr::output_is_an_input(c.output, {c.input}); !clash.empty())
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
    if (const std::string clash = dyr::output_is_an_input(file, {c.input}); !clash.empty())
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

bool plan_export(dyr::Animation& animation, const ExportCommand& c, Kind kind, Plan& plan,
                 std::string& error) {
  const dyr::Header& h = animation.header();
  Crop picture;
  if (h.width > 0 && h.height > 0) {
    picture.width = std::min<int>(h.width, SCREEN_WIDTH);
    picture.height = std::min<int>(h.height, SCREEN_HEIGHT);
  }
  const bool area_open = c.area == Area::automatic && c.text &&
                         (picture.width != Crop{}.width || picture.height != Crop{}.height);
  const bool loop_open = kind == Kind::gif && !c.loop.has_value();
  dyr::PassSurvey survey;
  if (area_open || loop_open) {
    try {
      survey = animation.survey();
    } catch (const dyr::Error& e) {
      error = e.reason();
      return false;
    }
  }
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
  bool run(dyr::Animation& animation, std::string& error) {
    const uint32_t pass = animation.header().pass();
    bool complete = true;
    Progress progress("dyrtool export", "frame", pass);
    for (uint32_t n = 1; n <= pass; ++n) {
      progress.update(n);
      dyr::Record info;
      if (!animation.next(&info)) {
        say("dyrtool export: %s: the stream ends after %u of %u records\n", c_.input.c_str(), n - 1,
            pass);
        complete = false;
        break;
      }
      if (info.cut) {
        say("dyrtool export: %s: record %u is cut short; the export ends before it\n",
            c_.input.c_str(), n);
        complete = false;
        break;
      }
      if (!take(animation, info, error)) return false;
      detail("dyrtool export: record %u: type %u, timer count %u", n, info.type, info.timer_ticks);
    }
    progress.finish();
    if (frames_ == 0) {
      error = c_.input + ": no frame can be shown";
      return false;
    }
    // The loop-back record is read only when the output loops.
    dyr::Record info;
    const bool has_loop_back = complete && plan_.loop && animation.next(&info);
    if (plan_.loop && has_loop_back) {
      if (info.cut) {
        say("dyrtool export: %s: the loop-back record is cut short; left out\n", c_.input.c_str());
      } else if (!take(animation, info, error)) {
        return false;
      }
    } else if (c_.loop.value_or(false) && !has_loop_back) {
      say("dyrtool export: note: %s has no loop-back record; the GIF loops to its first frame\n",
          c_.input.c_str());
    }
    return sink_->finish(error);
  }

  // What was written, in one line: "ANIM.DYR -> anim.gif: 40 frames, 640x400, looping".
  void summary() const {
    show("%s -> %s: %u frame%s, %dx%d%s\n", c_.input.c_str(), c_.output.c_str(), written_,
         written_ == 1 ? "" : "s", width_, height_, plan_.loop ? ", looping" : "");
  }

 private:
  bool take(const dyr::Animation& animation, const dyr::Record& info, std::string& error) {
    uint32_t ticks = info.timer_ticks;
    if (info.pause() && info.role == dyr::RecordRole::frame) ticks = std::max(ticks, hold_ticks_);
    Frame frame = camera_.shoot(animation, plan_.crop, c_.text);
    if (info.loop_back() && kind_ == Kind::gif && ticks <= 2 * first_ticks_ &&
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
    // The video's frames are scaled by ffmpeg, all but the 4:3 stretch; the
    // summary names the output's size, after that scaling.
    const int scale = kind_ == Kind::video && !make_ ? 1 : c_.scale;
    Frame out = scaled(std::move(frame), scale, c_.four_three);
    width_ = out.width * (c_.scale / scale);
    height_ = out.height * (c_.scale / scale);
    ++written_;
    return sink_->frame(out, ticks, error);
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
  uint32_t written_ = 0;  // frames given to the sink
  int width_ = 0, height_ = 0;
  Frame first_;
  uint32_t first_ticks_ = 0;
};

}  // namespace

bool parse_player_options(const std::vector<std::string>& args, TimingOptions& timing,
                          std::string& error) {
  try {
    timing = dyr::parse_timing(args);
    return true;
  } catch (const dyr::Error& e) {
    error = e.reason();
    return false;
  }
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

  std::optional<dyr::Animation> opened;
  std::string error;
  try {
    dyr::Options options;
    options.timing = timing;
    opened.emplace(dyr::Animation::open(c.input, options));
  } catch (const dyr::Error& e) {
    say("dyrtool export: %s: %s\n", c.input.c_str(), e.reason().c_str());
    return 2;
  }
  dyr::Animation& session = *opened;
  if (session.timing_cancelled())
    say("dyrtool export: note: the file's fixed-timing mark cancels /S and /F, as in the player\n");

  Plan plan;
  if (!plan_export(session, c, kind, plan, error)) {
    say("dyrtool export: %s: %s\n", c.input.c_str(), error.c_str());
    return 2;
  }
  Export run(c, kind, plan, std::move(replaced), make);
  if (!run.run(session, error)) return fail(error);
  if (!make && !quiet()) run.summary();
  return 0;
}

}  // namespace dyrtool
