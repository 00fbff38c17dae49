// The video sink of `dyrtool export`: frames through the ffmpeg command.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dyrtool/child_process.h"
#include "dyrtool/export_sinks.h"
#include "dyrtool/text_case.h"

namespace dyrtool {

namespace fs = std::filesystem;

namespace {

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

// PNG frames in a scratch folder, timed exactly by the concat demuxer's
// durations (frames of 0 ticks are merged into the following one, a
// timestamp cannot repeat). By default the video is 4:2:0, which every
// browser and phone plays: each chroma sample covers a 2x2 block, so at the
// default scale of 2 it covers one screen pixel and no colour bleeds into its
// neighbours; an odd size is padded by one line or column. --lossless keeps
// today's full colour resolution (4:4:4, or RGB in Matroska).
class VideoSink : public Sink {
 public:
  VideoSink(std::string output, bool lossless) : output_(std::move(output)), lossless_(lossless) {
    // In the temporary folder (TMPDIR, else /tmp), removed on every way out:
    // here, or by the signal handler when a signal ends the tool.
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    const std::string folder = ec ? std::string("/tmp") : tmp.string();
    std::string name = folder + "/dyrtool-video-XXXXXX";
    if (const char* d = ::mkdtemp(name.data())) {
      dir_ = d;
      dyr::remove_folder_on_signals(dir_);
    } else {
      dir_error_ = folder + ": no scratch folder for the video frames can be made there (" +
                   std::strerror(errno) + ")";
    }
    pngs_ = std::make_unique<PngSink>(dir_ + "/frame_%06d.png", dir_ + "/timing.txt", false);
  }
  ~VideoSink() override {
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
      dyr::forget_folder(dir_);
    }
  }
  bool frame(const Frame& f, uint32_t ticks, std::string& error) override {
    if (dir_.empty()) {
      error = dir_error_;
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
    if (!write_concat_list(list, error)) return false;
    // ffmpeg writes beside the output (the name keeps its extension, which
    // chooses the container); the video is put in place once ffmpeg is done.
    dyr::OutputFile video;
    if (!video.open(output_, error)) return false;
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-y",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "concat",
                                     "-safe",
                                     "0",
                                     "-i",
                                     ffmpeg_local_file(list),
                                     "-fps_mode",
                                     "vfr"};
    for (std::string& a : codec()) args.push_back(std::move(a));
    args.push_back(ffmpeg_local_file(video.write_path()));
    ChildProcess ffmpeg;
    if (!ffmpeg.start(args, ChildProcess::Stream::inherit, ChildProcess::Stream::inherit, error))
      return false;
    if (const int status = ffmpeg.finish(false); status != 0) {
      error = "ffmpeg could not make " + output_ + " (" +
              (status < 0 ? std::string("ended by a signal")
                          : "exit status " + std::to_string(status)) +
              ")";
      return false;
    }
    return video.commit(error);
  }

 private:
  // The concat demuxer's list of the frames with their durations.
  bool write_concat_list(const std::string& list, std::string& error) const {
    std::ofstream out(list);
    out << "ffconcat version 1.0\n";
    for (size_t i = 0; i < pngs_->names().size(); ++i) {
      // Each picture read at 100 frames a second: timestamps to the tick.
      out << "file " << shell_quote(ffmpeg_local_file(pngs_->names()[i]))
          << "\noption framerate 100\n";
      char d[32];
      std::snprintf(d, sizeof d, "%.2f", pngs_->ticks()[i] / 100.0);
      out << "duration " << d << "\n";
    }
    // The concat demuxer takes the last duration only from a file that follows.
    out << "file " << shell_quote(ffmpeg_local_file(pngs_->names().back()))
        << "\noption framerate 100\n";
    if (!out) {
      error = list + ": cannot be written";
      return false;
    }
    return true;
  }
  std::vector<std::string> codec() const {
    const bool webm = ends_with_any_case(output_, ".webm");
    if (lossless_) {
      if (ends_with_any_case(output_, ".mkv")) return {"-c:v", "ffv1", "-pix_fmt", "bgr0"};
      if (webm) return {"-c:v", "libvpx-vp9", "-lossless", "1", "-pix_fmt", "yuv444p"};
      return {"-c:v",     "libx264", "-preset",
              "veryfast", "-qp",     "0",
              "-pix_fmt", "yuv444p", "-video_track_timescale",
              "100"};
    }
    std::vector<std::string> args = {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    if (webm) {
      args.insert(args.end(),
                  {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-pix_fmt", "yuv420p"});
      return args;
    }
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "12", "-pix_fmt",
                             "yuv420p", "-profile:v", "high", "-video_track_timescale", "100"});
    if (ends_with_any_case(output_, ".mp4")) args.insert(args.end(), {"-movflags", "+faststart"});
    return args;
  }

  std::string output_;
  bool lossless_;
  std::string dir_;
  std::string dir_error_;
  std::unique_ptr<PngSink> pngs_;
  bool has_ = false;
  Frame pending_;
  uint32_t ticks_ = 0;
};

}  // namespace

bool ffmpeg_installed() {
  return find_on_path("ffmpeg");
}

std::unique_ptr<Sink> make_video_sink(const std::string& output, bool lossless) {
  return std::make_unique<VideoSink>(output, lossless);
}

}  // namespace dyrtool
