#include "dyrtool/gif_writer.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dyrtool {

namespace {

constexpr uint32_t MAX_GIF_DELAY = 65535;

int table_bits(size_t colours) {
  int bits = 1;
  while ((size_t{1} << bits) < colours) ++bits;
  return bits;
}

ColorMapObject* make_map(const std::vector<host::Rgb>& palette) {
  const int bits = table_bits(palette.size());
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  if (!map) return nullptr;
  for (int i = 0; i < map->ColorCount; ++i) {
    const host::Rgb c = i < static_cast<int>(palette.size()) ? palette[i] : host::Rgb{};
    map->Colors[i] = GifColorType{c.r, c.g, c.b};
  }
  return map;
}

int append_to_memory(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* memory = static_cast<std::vector<uint8_t>*>(gif->UserData);
  memory->insert(memory->end(), bytes, bytes + n);
  return n;
}

std::string gif_error(GifFileType* gif, const std::string& path) {
  const char* why = GifErrorString(gif ? gif->Error : 0);
  return path + ": " + (why ? why : "GIF write error");
}

}  // namespace

GifWriter::~GifWriter() {
  if (gif_) {
    int status = 0;
    EGifCloseFile(gif_, &status);
  }
}

bool GifWriter::open(const std::string& path, int width, int height, bool loop,
                     std::string& error) {
  // Opened here rather than by giflib, which would make the file readable
  // by its owner alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  int status = 0;
  GifFileType* gif = EGifOpenFileHandle(fd, &status);
  if (!gif) ::close(fd);
  return start(gif, status, path, width, height, loop, error);
}

bool GifWriter::open(std::vector<uint8_t>& memory, int width, int height, bool loop,
                     std::string& error) {
  int status = 0;
  GifFileType* gif = EGifOpen(&memory, append_to_memory, &status);
  return start(gif, status, "(memory)", width, height, loop, error);
}

bool GifWriter::start(GifFileType* gif, int status, const std::string& name, int width, int height,
                      bool loop, std::string& error) {
  if (!gif) {
    const char* why = GifErrorString(status);
    error = name + ": " + (why ? why : "cannot be written");
    return false;
  }
  gif_ = gif;
  EGifSetGifVersion(gif_, true);
  path_ = name;
  width_ = width;
  height_ = height;
  loop_ = loop;
  started_ = false;
  return true;
}

bool GifWriter::put_image(const Frame& frame, int left, int top, int width, int height,
                          uint16_t delay_cs, std::string& error) {
  // Inside the changed rectangle, pixels that keep their colour are left
  // transparent: long runs of one index compress far better. The index
  // after the frame's colours serves, while the table has room for it.
  const bool see_through = started_ && frame.palette.size() < 256;
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay_cs;
  gcb.TransparentColor =
      see_through ? static_cast<int>(frame.palette.size()) : NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) != GIF_OK) {
    error = gif_error(gif_, path_);
    return false;
  }
  std::vector<host::Rgb> table = frame.palette;
  if (see_through) table.push_back(host::Rgb{});
  ColorMapObject* local = nullptr;
  if (frame.palette != global_) {
    local = make_map(table);
    if (!local) {
      error = "out of memory";
      return false;
    }
  }
  const bool ok = EGifPutImageDesc(gif_, left, top, width, height, false, local) == GIF_OK;
  GifFreeMapObject(local);
  if (!ok) {
    error = gif_error(gif_, path_);
    return false;
  }
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (int y = top; y < top + height; ++y) {
    const size_t row = static_cast<size_t>(y) * frame.width + left;
    for (int x = 0; x < width; ++x) {
      const size_t i = row + static_cast<size_t>(x);
      line[x] = see_through && frame.colour_at(i) == shown_.colour_at(i)
                    ? static_cast<GifPixelType>(frame.palette.size())
                    : frame.pixels[i];
    }
    if (EGifPutLine(gif_, line.data(), width) != GIF_OK) {
      error = gif_error(gif_, path_);
      return false;
    }
  }
  // giflib keeps its own copy of a frame's colour table until the next
  // frame's descriptor, and drops it unfreed when that frame has none: it is
  // freed here, once the frame is written.
  GifFreeMapObject(gif_->Image.ColorMap);
  gif_->Image.ColorMap = nullptr;
  return true;
}

bool GifWriter::add(const Frame& frame, uint32_t delay_cs, std::string& error) {
  const uint16_t first_delay = static_cast<uint16_t>(std::min(delay_cs, MAX_GIF_DELAY));
  if (!started_) {
    global_ = frame.palette;
    // One entry to spare, for the transparent index of later frames.
    std::vector<host::Rgb> table = global_;
    table.push_back(host::Rgb{});
    ColorMapObject* map = make_map(table);
    const int bits = table_bits(table.size());
    const bool ok = map && EGifPutScreenDesc(gif_, width_, height_, bits, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok) {
      error = gif_error(gif_, path_);
      return false;
    }
    if (loop_) {
      // NETSCAPE2.0: sub-block 1, loop count 0 (for ever).
      static const GifByteType APP[] = "NETSCAPE2.0";
      static const GifByteType LOOP[] = {1, 0, 0};
      if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
          EGifPutExtensionBlock(gif_, 11, APP) != GIF_OK ||
          EGifPutExtensionBlock(gif_, 3, LOOP) != GIF_OK ||
          EGifPutExtensionTrailer(gif_) != GIF_OK) {
        error = gif_error(gif_, path_);
        return false;
      }
    }
    if (!put_image(frame, 0, 0, width_, height_, first_delay, error)) return false;
    started_ = true;
  } else {
    // The smallest rectangle holding every pixel whose colour changes.
    int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    for (int y = 0; y < height_; ++y) {
      const size_t row = static_cast<size_t>(y) * width_;
      for (int x = 0; x < width_; ++x) {
        if (frame.colour_at(row + x) == shown_.colour_at(row + x)) continue;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    if (x1 < 0) x0 = y0 = x1 = y1 = 0;  // nothing changes: one pixel, as it is
    if (!put_image(frame, x0, y0, x1 - x0 + 1, y1 - y0 + 1, first_delay, error)) return false;
  }
  shown_ = frame;
  // A delay beyond what one frame holds goes on in a one-pixel frame.
  for (uint32_t left = delay_cs - first_delay; left > 0;) {
    const uint16_t d = static_cast<uint16_t>(std::min(left, MAX_GIF_DELAY));
    if (!put_image(frame, 0, 0, 1, 1, d, error)) return false;
    left -= d;
  }
  return true;
}

bool GifWriter::close(std::string& error) {
  int status = 0;
  const bool ok = EGifCloseFile(gif_, &status) == GIF_OK;
  gif_ = nullptr;
  if (!ok) {
    const char* why = GifErrorString(status);
    error = path_ + ": " + (why ? why : "cannot be written");
  }
  return ok;
}

}  // namespace dyrtool
