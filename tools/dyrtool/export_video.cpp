// The video sink of `dyrtool export`: frames through the ffmpeg command.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dyrtool/child_process.h"
#include "dyrtool/export_sinks.h"
#include "dyrtool/text_case.h"

namespace dyrtool {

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

// --- Matroska, as far as ffmpeg needs it to read raw frames with their times --
//
// EBML elements: an ID (its bytes as the format gives them), a size as an
// 8-byte variable-length number (or "unknown", for the segment and the
// clusters, which end where the stream or the next cluster begins), the
// content. One track of uncompressed RGB frames (ColourSpace "RGB" 24), each
// a SimpleBlock at its time in ticks of 10 ms (the TimestampScale).

constexpr uint32_t EBML = 0x1A45DFA3, EBML_VERSION = 0x4286, EBML_READ_VERSION = 0x42F7;
constexpr uint32_t EBML_MAX_ID = 0x42F2, EBML_MAX_SIZE = 0x42F3, DOC_TYPE = 0x4282;
constexpr uint32_t DOC_TYPE_VERSION = 0x4287, DOC_TYPE_READ_VERSION = 0x4285;
constexpr uint32_t SEGMENT = 0x18538067, INFO = 0x1549A966, TIMESTAMP_SCALE = 0x2AD7B1;
constexpr uint32_t MUXING_APP = 0x4D80, WRITING_APP = 0x5741;
constexpr uint32_t TRACKS = 0x1654AE6B, TRACK_ENTRY = 0xAE, TRACK_NUMBER = 0xD7;
constexpr uint32_t TRACK_UID = 0x73C5, TRACK_TYPE = 0x83, CODEC_ID = 0x86, VIDEO = 0xE0;
constexpr uint32_t PIXEL_WIDTH = 0xB0, PIXEL_HEIGHT = 0xBA, COLOUR_SPACE = 0x2EB524;
constexpr uint32_t CLUSTER = 0x1F43B675, CLUSTER_TIMESTAMP = 0xE7, SIMPLE_BLOCK = 0xA3;
constexpr uint64_t TICK_NS = 10'000'000;
constexpr uint64_t UNKNOWN_SIZE = 0x00FFFFFFFFFFFFFF;

void put_id(std::vector<uint8_t>& out, uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8)
    if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
}

void put_size(std::vector<uint8_t>& out, uint64_t size) {
  out.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
}

void put_element(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& content) {
  put_id(out, id);
  put_size(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
}

void put_uint(std::vector<uint8_t>& out, uint32_t id, uint64_t value) {
  std::vector<uint8_t> bytes;
  for (int shift = 56; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
  put_element(out, id, bytes);
}

void put_string(std::vector<uint8_t>& out, uint32_t id, const std::string& text) {
  put_element(out, id, std::vector<uint8_t>(text.begin(), text.end()));
}

// The stream's head: the EBML header, the segment (of unknown size), its
// information and its one video track.
std::vector<uint8_t> matroska_head(int width, int height) {
  std::vector<uint8_t> out, header, info, video, track, tracks;
  put_uint(header, EBML_VERSION, 1);
  put_uint(header, EBML_READ_VERSION, 1);
  put_uint(header, EBML_MAX_ID, 4);
  put_uint(header, EBML_MAX_SIZE, 8);
  put_string(header, DOC_TYPE, "matroska");
  put_uint(header, DOC_TYPE_VERSION, 4);
  put_uint(header, DOC_TYPE_READ_VERSION, 2);
  put_element(out, EBML, header);
  put_id(out, SEGMENT);
  put_size(out, UNKNOWN_SIZE);
  put_uint(info, TIMESTAMP_SCALE, TICK_NS);
  put_string(info, MUXING_APP, "dyrtool");
  put_string(info, WRITING_APP, "dyrtool");
  put_element(out, INFO, info);
  put_uint(video, PIXEL_WIDTH, static_cast<uint64_t>(width));
  put_uint(video, PIXEL_HEIGHT, static_cast<uint64_t>(height));
  put_element(video, COLOUR_SPACE, {'R', 'G', 'B', 24});
  put_uint(track, TRACK_NUMBER, 1);
  put_uint(track, TRACK_UID, 1);
  put_uint(track, TRACK_TYPE, 1);  // video
  put_string(track, CODEC_ID, "V_UNCOMPRESSED");
  put_element(track, VIDEO, video);
  put_element(tracks, TRACK_ENTRY, track);
  put_element(out, TRACKS, tracks);
  return out;
}

// The frames go to ffmpeg through its standard input as they come, at the
// screen's own size in RGB, in a Matroska stream that gives each its start
// to the tick (frames of 0 ticks are merged into the following one, a
// timestamp cannot repeat); ffmpeg's filter graph scales them by whole
// pixels (nearest neighbour). By default the video is 4:2:0, which every
// browser and phone plays: each chroma sample covers a 2x2 block, so at the
// default scale of 2 it covers one screen pixel and no colour bleeds into
// its neighbours; an odd size is padded by one line or column. --lossless
// keeps full colour resolution (4:4:4, or RGB in Matroska).
class VideoSink : public Sink {
 public:
  VideoSink(std::string output, bool lossless, int scale)
      : output_(std::move(output)), lossless_(lossless), scale_(std::max(scale, 1)) {}
  bool frame(const Frame& f, uint32_t ticks, std::string& error) override {
    if (has_ && ticks_ == 0) {
      pending_ = f;
      ticks_ = ticks;
      return true;
    }
    if (has_ && !send(pending_, error)) return false;
    if (has_) at_ += ticks_;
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
    // The last picture once more where the animation ends, which gives the
    // last frame its length.
    if (!send(pending_, error)) return false;
    at_ += std::max<uint32_t>(ticks_, 1);
    if (!send(pending_, error)) return false;
    ffmpeg_.close_input();
    if (const int status = ffmpeg_.finish(false); status != 0) return ffmpeg_failed(status, error);
    return video_.commit(error);
  }

 private:
  // ffmpeg started on the first frame, which gives the stream's size.
  bool start(const Frame& f, std::string& error) {
    // ffmpeg writes beside the output (the name keeps its extension, which
    // chooses the container); the video is put in place once ffmpeg is done.
    if (!video_.open(output_, error)) return false;
    std::vector<std::string> args = {"ffmpeg",   "-nostdin", "-y",     "-loglevel", "error", "-f",
                                     "matroska", "-i",       "pipe:0", "-fps_mode", "vfr"};
    std::string filters;
    if (scale_ > 1)
      filters = "scale=iw*" + std::to_string(scale_) + ":ih*" + std::to_string(scale_) +
                ":flags=neighbor";
    if (!lossless_)
      filters += std::string(filters.empty() ? "" : ",") + "pad=ceil(iw/2)*2:ceil(ih/2)*2";
    if (!filters.empty()) args.insert(args.end(), {"-vf", filters});
    for (std::string& a : codec()) args.push_back(std::move(a));
    args.push_back(ffmpeg_local_file(video_.write_path()));
    if (!ffmpeg_.start(args, ChildProcess::Stream::inherit, ChildProcess::Stream::inherit, error,
                       true))
      return false;
    started_ = true;
    width_ = f.width;
    height_ = f.height;
    const std::vector<uint8_t> head = matroska_head(width_, height_);
    return ffmpeg_.write(head.data(), head.size()) || stopped(error);
  }

  // One frame at the time at_, in a new cluster when the last one's
  // relative times would run out.
  bool send(const Frame& f, std::string& error) {
    if (!started_ && !start(f, error)) return false;
    if (f.width != width_ || f.height != height_) {
      error = "the frames change their size";
      return false;
    }
    block_.clear();
    if (!cluster_open_ || at_ - cluster_at_ > INT16_MAX) {
      put_id(block_, CLUSTER);
      put_size(block_, UNKNOWN_SIZE);
      put_uint(block_, CLUSTER_TIMESTAMP, at_);
      cluster_at_ = at_;
      cluster_open_ = true;
    }
    const size_t pixels = f.pixels.size();
    put_id(block_, SIMPLE_BLOCK);
    put_size(block_, 4 + pixels * 3);
    const auto relative = static_cast<uint16_t>(at_ - cluster_at_);
    block_.insert(block_.end(), {0x81, static_cast<uint8_t>(relative >> 8),
                                 static_cast<uint8_t>(relative), 0x80});
    const size_t at = block_.size();
    block_.resize(at + pixels * 3);
    uint8_t* rgb = block_.data() + at;
    for (size_t i = 0; i < pixels; ++i) {
      const dyr::Rgb c = f.colour_at(i);
      rgb[3 * i] = c.r;
      rgb[3 * i + 1] = c.g;
      rgb[3 * i + 2] = c.b;
    }
    return ffmpeg_.write(block_.data(), block_.size()) || stopped(error);
  }

  // ffmpeg stopped reading: its status says why.
  bool stopped(std::string& error) {
    ffmpeg_.close_input();
    return ffmpeg_failed(ffmpeg_.finish(false), error);
  }
  bool ffmpeg_failed(int status, std::string& error) const {
    error = "ffmpeg could not make " + output_ + " (" +
            (status < 0    ? std::string("ended by a signal")
             : status == 0 ? std::string("it stopped reading the frames")
                           : "exit status " + std::to_string(status)) +
            ")";
    return false;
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
    if (webm) return {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-pix_fmt", "yuv420p"};
    std::vector<std::string> args = {"-c:v",
                                     "libx264",
                                     "-preset",
                                     "veryfast",
                                     "-crf",
                                     "12",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-profile:v",
                                     "high",
                                     "-video_track_timescale",
                                     "100"};
    if (ends_with_any_case(output_, ".mp4")) args.insert(args.end(), {"-movflags", "+faststart"});
    return args;
  }

  std::string output_;
  bool lossless_;
  int scale_;
  dyr::OutputFile video_;
  ChildProcess ffmpeg_;
  bool started_ = false;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> block_;
  bool cluster_open_ = false;
  uint64_t cluster_at_ = 0;
  uint64_t at_ = 0;  // the next frame's start, in ticks
  bool has_ = false;
  Frame pending_;
  uint32_t ticks_ = 0;
};

}  // namespace

bool ffmpeg_installed() {
  return find_on_path("ffmpeg");
}

std::unique_ptr<Sink> make_video_sink(const std::string& output, bool lossless, int scale) {
  return std::make_unique<VideoSink>(output, lossless, scale);
}

}  // namespace dyrtool
