// Animated GIF output through giflib: the first frame whole with the global
// colour table, each later one as the rectangle that changed (kept in place
// under it), with a local colour table when its colours differ from the
// global ones, and the NETSCAPE2.0 extension for endless looping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dyrtool/frame.h"

struct GifFileType;

namespace dyrtool {

class GifWriter {
 public:
  GifWriter() = default;
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  bool open(const std::string& path, int width, int height, bool loop, std::string& error);
  // The GIF's bytes appended to memory instead, which must outlive the writer.
  bool open(std::vector<uint8_t>& memory, int width, int height, bool loop, std::string& error);
  // delay in centiseconds; more than 65535 goes on in a further frame.
  bool add(const Frame& frame, uint32_t delay_cs, std::string& error);
  bool close(std::string& error);

 private:
  bool start(GifFileType* gif, int status, const std::string& name, int width, int height,
             bool loop, std::string& error);
  bool put_image(const Frame& frame, int left, int top, int width, int height, uint16_t delay_cs,
                 std::string& error);
  GifFileType* gif_ = nullptr;
  std::string path_;
  int width_ = 0, height_ = 0;
  bool loop_ = false;
  bool started_ = false;
  Frame shown_;
  std::vector<host::Rgb> global_;
};

}  // namespace dyrtool
