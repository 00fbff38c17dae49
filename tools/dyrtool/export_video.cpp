// The video sink of `dyrtool export`: frames through the ffmpeg command.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "dyrtool-video-XXXXXX").string();
    if (!ec && ::mkdtemp(tmpl.data())) dir_ = tmpl;
    pngs_ = std::make_unique<PngSink>(dir_ + "/frame_%06d.png", dir_ + "/timing.txt", false);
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
    if (!write_concat_list(list, error)) return false;
    // ffmpeg writes beside the output (the name keeps its extension, which
    // chooses the container); the video is put in place once ffmpeg is done.
    host::OutputFile video;
    if (!video.open(output_, error)) return false;
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f concat -safe 0 -i " +
                                shell_quote(list) + " -fps_mode vfr " + codec() + " " +
                                shell_quote(video.write_path());
    const int status = std::system(command.c_str());
    if (status != 0) {
      error = "ffmpeg could not make " + output_ + " (exit status " +
              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status) + ")";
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
    return true;
  }
  std::string codec() const {
    const bool webm = ends_with_any_case(output_, ".webm");
    if (lossless_) {
      if (ends_with_any_case(output_, ".mkv")) return "-c:v ffv1 -pix_fmt bgr0";
      if (webm) return "-c:v libvpx-vp9 -lossless 1 -pix_fmt yuv444p";
      return "-c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv444p -video_track_timescale 100";
    }
    const std::string even = "-vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' ";
    if (webm) return even + "-c:v libvpx-vp9 -crf 20 -b:v 0 -pix_fmt yuv420p";
    return even +
           "-c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -profile:v high "
           "-video_track_timescale 100" +
           (ends_with_any_case(output_, ".mp4") ? " -movflags +faststart" : "");
  }

  std::string output_;
  bool lossless_;
  std::string dir_;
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
