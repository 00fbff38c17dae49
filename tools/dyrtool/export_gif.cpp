// The GIF sink of `dyrtool export`.
#include <algorithm>

#include "dyrtool/export_sinks.h"
#include "dyrtool/gif_writer.h"

namespace dyrtool {

namespace {

constexpr uint32_t BROWSER_MIN_DELAY = 2;  // a GIF delay of 0 or 1 is shown as 100 ms

// Frames of 0 or 1 tick are merged into the following one (browsers would
// show them for 100 ms), and a frame that shows the same picture as the one
// before only lengthens it.
class GifSink : public Sink {
 public:
  GifSink(const std::string& path, bool loop) : path_(path), loop_(loop) {}
  GifSink(std::vector<uint8_t>& memory, bool loop) : loop_(loop), memory_(&memory) {}
  bool frame(const Frame& f, uint32_t ticks, std::string& error) override {
    if (!has_) {
      pending_ = f;
      ticks_ = ticks;
      has_ = true;
      return true;
    }
    if (ticks_ <= 1 || same_picture(pending_, f)) {
      if (ticks_ <= 1) pending_ = f;
      ticks_ += ticks;
      return true;
    }
    if (!emit(error)) return false;
    pending_ = f;
    ticks_ = ticks;
    return true;
  }
  bool finish(std::string& error) override {
    if (!has_) {
      error = "no frames to write";
      return false;
    }
    // The last frame has nothing to merge into; looping, it must not be shown
    // as 100 ms.
    if (loop_) ticks_ = std::max(ticks_, BROWSER_MIN_DELAY);
    if (!emit(error)) return false;
    return writer_.close(error);
  }

 private:
  bool emit(std::string& error) {
    if (!opened_) {
      const bool opened =
          memory_ ? writer_.open(*memory_, pending_.width, pending_.height, loop_, error)
                  : writer_.open(path_, pending_.width, pending_.height, loop_, error);
      if (!opened) return false;
      opened_ = true;
    }
    return writer_.add(pending_, ticks_, error);
  }
  std::string path_;
  bool loop_;
  std::vector<uint8_t>* memory_ = nullptr;  // or the GIF goes into memory
  GifWriter writer_;
  bool opened_ = false;
  bool has_ = false;
  Frame pending_;
  uint32_t ticks_ = 0;
};

}  // namespace

std::unique_ptr<Sink> make_gif_sink(const std::string& path, bool loop) {
  return std::make_unique<GifSink>(path, loop);
}

std::unique_ptr<Sink> make_gif_memory_sink(std::vector<uint8_t>& memory, bool loop) {
  return std::make_unique<GifSink>(memory, loop);
}

}  // namespace dyrtool
