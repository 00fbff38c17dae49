#include "dyrtool/video_input.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "dyrtool/planes.h"
#include "dyrtool/progress.h"
#include "dyrtool/text_case.h"

extern char** environ;

namespace dyrtool {

namespace {

constexpr double TICKS_PER_SECOND = 100;

// A child process with its standard output on a pipe (standard input from
// /dev/null; standard error the tool's own with -v, else nowhere: the tool
// says what went wrong in its own words). No shell: the arguments go to the
// program as they are.
struct Child {
  pid_t pid = -1;
  int out = -1;

  bool start(const std::vector<std::string>& args, std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("no pipe (") + std::strerror(errno) + ")";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (verbosity() != Verbosity::verbose)
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      error = args[0] + " cannot be run (" + std::strerror(rc) + "); is ffmpeg installed?";
      return false;
    }
    out = fds[0];
    return true;
  }
  // Reads exactly n bytes; false at the end of the output.
  bool read_exactly(uint8_t* into, size_t n) {
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::read(out, into + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }
  std::string read_all() {
    std::string s;
    char buf[4096];
    for (;;) {
      const ssize_t r = ::read(out, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      s.append(buf, static_cast<size_t>(r));
    }
    return s;
  }
  // Its exit status (-1 when a signal ended it).
  int finish(bool stop) {
    if (out >= 0) ::close(out);
    out = -1;
    if (stop) ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// ffmpeg reads the name as a local file, never as a protocol or device.
std::string local_file(const std::string& path) {
  return "file:" + path;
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
  const double scale = std::min(SCREEN_WIDTH / shown, SCREEN_LINES / double(height));
  out_width = std::clamp(static_cast<int>(std::lround(shown * scale)), 1, SCREEN_WIDTH);
  out_height = std::clamp(static_cast<int>(std::lround(height * scale)), 1, SCREEN_LINES);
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
  switch (input_kind(path)) {
    case InputKind::dyr:
      error = dyr_input_refusal(path);
      return false;
    case InputKind::text:
      error = path + ": a text file, not a picture or a video";
      return false;
    default:
      break;
  }
  Child child;
  if (!child.start({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=width,height,sample_aspect_ratio:format=duration,format_name", "-of",
                    "default=noprint_wrappers=1", local_file(path)},
                   error))
    return false;
  const std::string out = child.read_all();
  const int status = child.finish(false);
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
    error = path + ": a text file, not a picture or a video";
    return false;
  }
  if (probe.sar_num <= 0 || probe.sar_den <= 0) probe.sar_num = probe.sar_den = 1;
  if (status != 0 || probe.width <= 0 || probe.height <= 0) {
    error = path +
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
  args.insert(args.end(), {"-i", local_file(r.path)});
  if (r.duration_seconds) args.insert(args.end(), {"-t", number(*r.duration_seconds)});
  args.insert(args.end(), {"-an", "-sn", "-vf",
                           "fps=" + number(r.fps) + ",scale=" + std::to_string(width) + ":" +
                               std::to_string(height) + ",setsar=1",
                           "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
  detail("dyrtool encode: %s scaled from %dx%d to %dx%d", r.path.c_str(), probe.width, probe.height,
         width, height);
  Child child;
  if (!child.start(args, error)) return false;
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
