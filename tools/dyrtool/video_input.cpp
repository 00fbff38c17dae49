#include "dyrtool/video_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "dyr/dyr.hpp"
#include "dyrtool/child_process.h"
#include "dyrtool/progress.h"
#include "dyrtool/text_case.h"

namespace dyrtool {

namespace {

constexpr double TICKS_PER_SECOND = 100;

// The demuxers ffmpeg may use for an encoder input: containers and streams
// held whole in one file. A playlist, a list of files, an image sequence or a
// manifest (hls, concat, image2, dash and the like) would have ffmpeg open
// other files named inside it, anywhere on the disk, and is refused; so is
// every protocol but the local file.
constexpr const char* SINGLE_FILE_FORMATS =
    "mov,matroska,avi,flv,mpegts,mpeg,mpegvideo,asf,ogg,h264,hevc,m4v,rm,nut,mjpeg,dv,mxf,ivf,"
    "obu,yuv4mpegpipe,flic,gif,apng,webp_pipe,png_pipe,jpeg_pipe,bmp_pipe";

std::vector<std::string> input_limits() {
  return {"-format_whitelist", SINGLE_FILE_FORMATS, "-protocol_whitelist", "file"};
}

// What kind of input ffmpeg took path for, when the list above refused it:
// ffprobe says which demuxer the probe chose before the list refuses it.
std::string refused_kind(const std::string& path) {
  std::vector<std::string> args = {"ffprobe", "-v", "debug"};
  for (std::string& a : input_limits()) args.push_back(std::move(a));
  args.push_back(ffmpeg_local_file(path));
  ChildProcess child;
  std::string error, out, err;
  if (!child.start(args, ChildProcess::Stream::discard, ChildProcess::Stream::pipe, error))
    return "";
  child.read_all(out, err);
  child.finish(false);
  const std::string probed = "] Format ";
  for (size_t at = err.find(probed); at != std::string::npos; at = err.find(probed, at + 1)) {
    const size_t name = at + probed.size();
    const size_t space = err.find(' ', name);
    if (space != std::string::npos && err.compare(space, 8, " probed ") == 0)
      return err.substr(name, space - name);
  }
  return "";
}

// What an input that the list of single-file formats refused is, when it
// is one of the kinds that name other files; "" for any other (random bytes
// that some demuxer outside the list took a liking to, say).
std::string kind_description(const std::string& format) {
  if (format == "hls") return "an HLS playlist";
  if (format == "concat") return "a concat list of other files";
  if (format == "dash") return "a DASH manifest";
  if (format.rfind("image2", 0) == 0) return "an image sequence";
  return "";
}

std::string number(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.6g", v);
  return s;
}

}  // namespace

InputKind input_kind(const std::string& path) {
  if (path == "-") return InputKind::unknown;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return InputKind::unknown;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return InputKind::unknown;
  uint8_t head[4096] = {};
  ssize_t got = 0;
  do {
    got = ::pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0) return InputKind::unknown;
  const auto starts = [&](const char* magic, size_t n) {
    return static_cast<size_t>(got) >= n && std::memcmp(head, magic, n) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return InputKind::png;
  if (starts("GIF", 3)) return InputKind::gif;  // giflib names a damaged one
  if (starts("DYR05", 5) || starts("DYR06", 5)) return InputKind::dyr;
  // Text: tabs, line ends and printable characters in UTF-8 (the last one
  // may be cut by the 4 KB read).
  const size_t n = static_cast<size_t>(got);
  bool text = n > 0;
  for (size_t i = 0; text && i < n;) {
    const uint8_t c = head[i];
    if (c < 0x80) {
      text = c >= 0x20 ? c != 0x7F : (c == '\t' || c == '\n' || c == '\r' || c == '\f');
      ++i;
      continue;
    }
    const size_t length = c >= 0xC2 && c < 0xE0   ? 2
                          : c >= 0xE0 && c < 0xF0 ? 3
                          : c >= 0xF0 && c < 0xF5 ? 4
                                                  : 0;
    text = length != 0;
    for (size_t k = 1; text && k < length && i + k < n; ++k) text = (head[i + k] & 0xC0) == 0x80;
    i += length;
  }
  return text ? InputKind::text : InputKind::other;
}

std::string dyr_input_refusal(const std::string& path) {
  return path +
         ": a DYR file; encode makes one from PNG frames, a GIF or a video (edit and join change "
         "DYR files, export turns one into pictures)";
}

bool is_video_input(const std::string& path) {
  const InputKind kind = input_kind(path);
  if (kind != InputKind::other && kind != InputKind::text && kind != InputKind::unknown)
    return false;
  // A name that says picture is read as one, which says what is wrong with it.
  return !ends_with_any_case(path, ".png") && !ends_with_any_case(path, ".gif") &&
         (kind != InputKind::unknown || !ends_with_any_case(path, ".dyr"));
}

void fitted_size(int width, int height, int sar_num, int sar_den, int& out_width, int& out_height) {
  const double shown = double(width) * (sar_num > 0 && sar_den > 0 ? double(sar_num) / sar_den : 1);
  const double scale = std::min(SCREEN_WIDTH / shown, SCREEN_HEIGHT / double(height));
  out_width = std::clamp(static_cast<int>(std::lround(shown * scale)), 1, SCREEN_WIDTH);
  out_height = std::clamp(static_cast<int>(std::lround(height * scale)), 1, SCREEN_HEIGHT);
}

uint32_t frame_delay_ticks(size_t i, double fps) {
  const double per = TICKS_PER_SECOND / fps;
  return static_cast<uint32_t>(std::llround(double(i + 1) * per) - std::llround(double(i) * per));
}

bool expected_frames(const VideoRequest& r, const VideoProbe& probe, size_t& frames,
                     std::string& error) {
  std::optional<double> length = r.duration_seconds;
  if (probe.duration) {
    const double left = std::max(0.0, *probe.duration - r.start_seconds);
    length = length ? std::min(*length, left) : left;
  }
  if (!length) {
    error = r.path + ": its length is not known; give --duration";
    return false;
  }
  // A frame at each 1/fps from the start, the last one before the end.
  frames = static_cast<size_t>(std::ceil(*length * r.fps - 1e-6));
  if (frames == 0) {
    error = r.path + ": nothing to encode after " + number(r.start_seconds) + " s";
    return false;
  }
  return true;
}

bool probe_video(const std::string& path, VideoProbe& probe, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error =
        path + ": cannot be read (" +
        (std::filesystem::exists(path, ec) ? "a folder or device, not a video" : "no such file") +
        ")";
    return false;
  }
  // Judged by its bytes first: a DYR file is refused in the tool's words.
  const InputKind kind = input_kind(path);
  if (kind == InputKind::dyr) {
    error = dyr_input_refusal(path);
    return false;
  }
  const std::string not_text = path + ": a text file, not a picture or a video";
  std::vector<std::string> args = {"ffprobe", "-v", "error"};
  for (std::string& a : input_limits()) args.push_back(std::move(a));
  args.insert(args.end(), {"-select_streams", "v:0", "-show_entries",
                           "stream=width,height,sample_aspect_ratio:format=duration,format_name",
                           "-of", "default=noprint_wrappers=1", ffmpeg_local_file(path)});
  ChildProcess child;
  if (!child.start(args, ChildProcess::Stream::pipe, ChildProcess::Stream::pipe, error))
    return false;
  std::string out, err;
  child.read_all(out, err);
  const int status = child.finish(false);
  // ffprobe's own lines are for -v; the tool says what is wrong in its words.
  if (verbosity() == Verbosity::verbose && !err.empty()) say("%s", err.c_str());
  if (status != 0 && err.find("not on whitelist") != std::string::npos) {
    // A playlist or a list of other files is text too, and is named as what
    // it is; ffmpeg would draw any other text as a terminal's screen.
    const std::string refused = refused_kind(path);
    if (refused == "tty" || (refused.empty() && kind == InputKind::text)) {
      error = not_text;
      return false;
    }
    const std::string names_others = kind_description(refused);
    if (names_others.empty()) {
      error = path +
              ": not a picture or a video dyrtool can read (a PNG, a GIF, or a video "
              "that ffmpeg decodes)";
      return false;
    }
    error = path + ": " + names_others +
            ", not a video of one file; encode reads a single file (MP4, Matroska, WebM, "
            "AVI, MPEG and the like) and never the files such an input names";
    return false;
  }
  std::string format;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "width") probe.width = std::atoi(value.c_str());
    if (key == "height") probe.height = std::atoi(value.c_str());
    if (key == "sample_aspect_ratio" &&
        std::sscanf(value.c_str(), "%d:%d", &probe.sar_num, &probe.sar_den) != 2)
      probe.sar_num = probe.sar_den = 1;
    if (key == "duration" && value != "N/A") probe.duration = std::atof(value.c_str());
    if (key == "format_name") format = value;
  }
  // ffmpeg draws any text file as a terminal's screen would show it.
  if (format == "tty") {
    error = not_text;
    return false;
  }
  if (probe.sar_num <= 0 || probe.sar_den <= 0) probe.sar_num = probe.sar_den = 1;
  if (status != 0 || probe.width <= 0 || probe.height <= 0) {
    error = kind == InputKind::text
                ? not_text
                : path +
                      ": not a picture or a video dyrtool can read (a PNG, a GIF, or a video that "
                      "ffmpeg decodes)";
    return false;
  }
  return true;
}

bool read_video(const VideoRequest& r, const VideoProbe& probe, size_t max_frames,
                std::vector<InputFrame>& frames, std::string& error) {
  int width = 0, height = 0;
  fitted_size(probe.width, probe.height, probe.sar_num, probe.sar_den, width, height);
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
  if (r.start_seconds > 0) args.insert(args.end(), {"-ss", number(r.start_seconds)});
  for (std::string& a : input_limits()) args.push_back(std::move(a));
  args.insert(args.end(), {"-i", ffmpeg_local_file(r.path)});
  if (r.duration_seconds) args.insert(args.end(), {"-t", number(*r.duration_seconds)});
  args.insert(args.end(), {"-an", "-sn", "-vf",
                           "fps=" + number(r.fps) + ",scale=" + std::to_string(width) + ":" +
                               std::to_string(height) + ",setsar=1",
                           "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
  detail("dyrtool encode: %s scaled from %dx%d to %dx%d", r.path.c_str(), probe.width, probe.height,
         width, height);
  ChildProcess child;
  // ffmpeg's lines reach standard error with -v only: the tool says what
  // went wrong in its own words.
  const ChildProcess::Stream lines = verbosity() == Verbosity::verbose
                                         ? ChildProcess::Stream::inherit
                                         : ChildProcess::Stream::discard;
  if (!child.start(args, ChildProcess::Stream::pipe, lines, error)) return false;
  Progress progress("dyrtool encode", "decoding frame", max_frames);
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3;
  bool more = true;
  while (frames.size() < max_frames) {
    InputFrame f;
    f.image.width = width;
    f.image.height = height;
    f.image.rgb.resize(frame_bytes);
    if (!child.read_exactly(f.image.rgb.data(), frame_bytes)) {
      more = false;
      break;
    }
    f.delay_ticks = frame_delay_ticks(frames.size(), r.fps);
    frames.push_back(std::move(f));
    progress.update(frames.size());
  }
  progress.finish();
  const int status = child.finish(more);
  if (!more && status != 0) {
    error = r.path + ": ffmpeg could not decode it (exit status " + std::to_string(status) + ")";
    return false;
  }
  if (frames.empty()) {
    error = r.path + ": ffmpeg gave no frames";
    return false;
  }
  return true;
}

}  // namespace dyrtool
