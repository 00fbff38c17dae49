// Where `dyrtool export` sends its frames: an animated GIF, indexed PNG
// frames with their timing, or a video made through ffmpeg. Each sink takes
// the frames in order with their durations in ticks of 10 ms, then finish().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dyr/output.hpp"
#include "dyrtool/frame.h"

namespace dyrtool {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool frame(const Frame& f, uint32_t ticks, std::string& error) = 0;
  virtual bool finish(std::string& error) = 0;
};

// Animated GIF; loop: it repeats for ever.
std::unique_ptr<Sink> make_gif_sink(const std::string& path, bool loop);

// The same GIF appended to memory, which must outlive the sink.
std::unique_ptr<Sink> make_gif_memory_sink(std::vector<uint8_t>& memory, bool loop);

// Indexed PNG frames named by a printf pattern, and timing.txt beside them
// with each frame's duration in milliseconds. Staged (an export), every
// file is written beside its name and all are put in place together by
// finish, and then the files of an earlier export that this one did not
// write (replaced, given to set_replaced) are removed; a failed export leaves
// the folder as it was. Unstaged (the video's scratch frames), each frame is
// in place once written.
class PngSink : public Sink {
 public:
  PngSink(std::string pattern, std::string timing_path, bool staged = true)
      : pattern_(std::move(pattern)), timing_path_(std::move(timing_path)), staged_(staged) {}
  bool frame(const Frame& f, uint32_t ticks, std::string& error) override;
  bool finish(std::string& error) override;
  void set_replaced(std::vector<std::string> files) { replaced_ = std::move(files); }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<uint32_t>& ticks() const { return ticks_; }

 private:
  std::string pattern_;
  std::string timing_path_;
  bool staged_;
  int count_ = 0;
  std::vector<std::string> names_;
  std::vector<uint32_t> ticks_;
  std::vector<dyr::OutputFile> written_;  // staged frames, closed, not yet in place
  std::vector<std::string> replaced_;
};

// The same PNG frames kept in memory, each as the bytes of a PNG file, in
// frames (which must outlive the sink).
std::unique_ptr<Sink> make_png_memory_sink(std::vector<std::vector<uint8_t>>& frames);

// A PNG pattern from the output: a folder (existing, or named with a
// trailing slash) takes frame_0001.png and so on; a name with %d is used as
// it is. timing.txt goes into the frames' folder. With create, the folder is
// made when missing.
bool png_pattern(const std::string& output, std::string& pattern, std::string& timing,
                 std::string& error, bool create = true);

// The files an export to pattern and timing would replace: those the pattern
// can name (any number in place of its %d) and timing.txt. others counts the
// other entries of the folder.
std::vector<std::string> png_export_files(const std::string& pattern, const std::string& timing,
                                          size_t& others);

// Whether the video sink can work: the ffmpeg command is on PATH.
bool ffmpeg_installed();

// A video (.mp4, .mkv or .webm, after the output's suffix) through ffmpeg,
// of the frames given (at their own size) scaled by whole pixels.
std::unique_ptr<Sink> make_video_sink(const std::string& output, bool lossless, int scale);

}  // namespace dyrtool
