// Frames for the encoder from a video, or an animated file of any kind that
// ffmpeg decodes: the ffmpeg command sends raw RGB frames through a pipe (no
// temporary files), at a chosen rate, scaled to fit the 640x400 screen with
// the aspect kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dyrtool/image_io.h"

namespace dyrtool {

struct VideoRequest {
  std::string path;
  double fps = 10;
  double start_seconds = 0;
  std::optional<double> duration_seconds;
};

struct VideoProbe {
  int width = 0, height = 0;       // as stored
  int sar_num = 1, sar_den = 1;    // the sample aspect ratio
  std::optional<double> duration;  // of the whole file, when it says
};

// What an encoder input is by its first bytes. A regular file only: a pipe
// or a FIFO can be read once, by whoever decodes it, so it is unknown (as is
// a file that cannot be read), and its name says what it is.
// Text is a file whose first 4 KB are all text (UTF-8, tabs and line ends):
// no picture or video is, and ffmpeg would draw it as a terminal's screen.
enum class InputKind : uint8_t { png, gif, dyr, text, other, unknown };
InputKind input_kind(const std::string& path);
// "X: a DYR file, ..." for the message that refuses one as an encoder input.
std::string dyr_input_refusal(const std::string& path);

// Whether an encoder input goes through ffmpeg: anything but a PNG, a GIF
// and a DYR file (by its bytes, or for an unknown kind by its name).
bool is_video_input(const std::string& path);

// The size a picture of width x height (stored pixels of sar_num:sar_den)
// is scaled to so that it fits 640x400 with its aspect kept.
void fitted_size(int width, int height, int sar_num, int sar_den, int& out_width, int& out_height);

// The delay of frame i (from 0) at fps frames a second, in ticks of 10 ms,
// the rounding spread so that the frames keep time together.
uint32_t frame_delay_ticks(size_t i, double fps);

// How many frames the request gives, known before any frame is decoded;
// false when the length is not known (a stream that does not say, without
// --duration).
bool expected_frames(const VideoRequest& request, const VideoProbe& probe, size_t& frames,
                     std::string& error);

bool probe_video(const std::string& path, VideoProbe& probe, std::string& error);

// Every frame, decoded by ffmpeg, at most max_frames of them.
bool read_video(const VideoRequest& request, const VideoProbe& probe, size_t max_frames,
                std::vector<InputFrame>& frames, std::string& error);

}  // namespace dyrtool
