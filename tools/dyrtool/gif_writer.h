// Animated GIF output, written frame by frame as the frames come: the first
// frame whole with the global colour table, each later one as the rectangle
// that changed (kept in place under it, so later frames draw over earlier
// ones), with a local colour table when its colours differ from the global
// ones, and the NETSCAPE2.0 extension for endless looping.
//
// Inside a later frame's rectangle the pixels that keep their colour may be
// transparent; the LZW coder (gif_lzw.h) writes each as whichever of its
// colour and the transparent number codes shorter. The transparent number
// is one the rectangle's new pixels do not use, the lowest there is, so that
// the codes can start as narrow as the colours allow. A frame on the global
// table whose new pixels use every entry of it has no such number there: it
// may take a local copy of the table twice as long, whose first entry past
// the colours is the transparent one, and it does when that codes smaller,
// table and all, than the global table without transparency.
//
// Frames are coded on worker threads, a few at a time, and written in
// order; the writer holds the shown picture and the frames being coded,
// never the whole animation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dyr/output.hpp"
#include "dyrtool/frame.h"

namespace dyrtool {

class GifWriter {
 public:
  GifWriter();
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  bool open(const std::string& path, int width, int height, bool loop, std::string& error);
  // The GIF's bytes appended to memory instead, once closed (memory must
  // outlive the writer), coded on one thread.
  bool open(std::vector<uint8_t>& memory, int width, int height, bool loop, std::string& error);
  // delay in centiseconds; more than 65535 goes on in a further frame.
  bool add(const Frame& frame, uint32_t delay_cs, std::string& error);
  bool close(std::string& error);

  // One image to code: the rectangle's colour numbers, which pixels keep
  // their colour (empty: none), its delay and image descriptor, and what
  // the coder may use.
  struct Image {
    uint16_t delay_cs = 0;
    std::vector<uint8_t> descriptor;  // with the local colour table
    // When the transparent number lies in a wider local table than the
    // colours need (descriptor's): the descriptor of the image written
    // without transparency, on the global table.
    std::vector<uint8_t> opaque_descriptor;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> kept;
    int code_bits = 2;         // with the transparent number
    int opaque_code_bits = 2;  // every pixel as its colour
    int transparent = -1;
  };
  // The image as written to the file: its graphic control extension, the
  // descriptor, the shortest LZW coding found in sub-blocks.
  static std::vector<uint8_t> code_image(const Image& image);

  // A rectangle to write: its colour numbers now and, unless it is written
  // whole, as shown before; which numbers show one colour when the tables
  // differ (same[now * stride + was], empty when they do not); the entries
  // of its colour table.
  struct Change {
    uint16_t delay_cs = 0;
    std::vector<uint8_t> descriptor;
    std::vector<uint8_t> now, was, same;
    size_t stride = 0;
    size_t entries = 0;
    // On the global table, when it has room to grow: the descriptor with a
    // local copy of it wide_entries long, for a transparent number past the
    // colours.
    std::vector<uint8_t> wide_descriptor;
    size_t wide_entries = 0;
  };
  // Which pixels keep their colour, and the transparent number and code
  // widths the coder may use.
  static Image image_of(Change change);

 private:
  struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
  };
  // Which colour numbers of frame and of the shown picture show one colour.
  void compare_tables(const Frame& frame);
  Rect changed(const Frame& frame) const;
  bool put_image(const Frame& frame, const Rect& r, bool see_through, uint16_t delay_cs,
                 std::string& error);
  // Writes the coded images until at most `waiting` are still being coded.
  bool write_coded(size_t waiting, std::string& error);
  bool put_bytes(const void* data, size_t n);
  bool failed(std::string& error);

  bool start(const std::string& name, size_t workers, int width, int height, bool loop);

  dyr::OutputFile output_;     // a file: put in place by a close without error
  std::FILE* file_ = nullptr;  // output_'s stream, or a stream into buffer_
  std::string path_;
  std::vector<uint8_t>* memory_ = nullptr;  // with file_ a stream into buffer_
  char* buffer_ = nullptr;
  size_t buffer_size_ = 0;
  int width_ = 0, height_ = 0;
  bool loop_ = false;
  bool started_ = false;
  Frame shown_;
  std::vector<dyr::Rgb> global_;
  bool same_table_ = true;     // frame and shown_ have one palette
  std::vector<uint8_t> same_;  // else [a * stride_ + b]: a and b show one colour
  size_t stride_ = 0;
  class Coders;
  std::unique_ptr<Coders> coders_;
  std::deque<std::future<std::vector<uint8_t>>> coding_;
  size_t workers_ = 1;
};

}  // namespace dyrtool
