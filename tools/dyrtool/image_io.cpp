/*
 * Turns a PNG or GIF, from a file or a pipe, into RGB frames for the 640x400 screen. open_input
 * must run first: it fills the InputFile that the size, outline and pixel functions take. Each of
 * those makes its own Reader, which checks the signature and starts from the first byte, so one
 * InputFile can be read several times. PNG goes through begin_png; GIF goes through walk_gif,
 * which hands each image to a callback that skips or composes it. Failures return false, with the
 * input's path and the reason in error.
 */
#include "dyrtool/image_io.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "dyr/dyr.hpp"
#include "dyrtool/progress.h"

namespace dyrtool {

namespace {

constexpr uint32_t BROWSER_SHORT_DELAY_TICKS = 10;
constexpr size_t PNG_SIGNATURE_BYTES = 8;
constexpr size_t GIF_SIGNATURE_BYTES = 3;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// giflib's words for its error code: it has none for some of the faults it
// finds (a damaged screen or image descriptor gives code 0).
std::string gif_reason(int code) {
  const char* why = GifErrorString(code);
  return why ? why : "giflib cannot read it";
}

std::string too_large(const std::string& path) {
  return path + ": larger than " + std::to_string(MAX_INPUT_BYTES >> 20) +
         " MiB, more than any frames for the 640x400 screen need";
}

// An input's bytes from its start: held ones from memory, a file's from an
// open of its own.
class Reader {
 public:
  // Only a reference is kept, so the InputFile must outlive the Reader.
  explicit Reader(const InputFile& in) : in_(in) {}
  ~Reader() {
    if (file_) std::fclose(file_);
  }
  // A copy would hold the same FILE and close it a second time.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the input and checks that it starts with signature.
  bool open(const char* signature, size_t n, const char* kind, std::string& error) {
    std::vector<uint8_t> start(n);
    if (!in_.held) {
      file_ = std::fopen(in_.path.c_str(), "rb");
      if (!file_) {
        error = in_.path + ": cannot be opened (" + std::strerror(errno) + ")";
        return false;
      }
    }
    const size_t got = read(start.data(), n);
    // A short fread can mean an error or just the end of the file. ferror is asked first, so that
    // a failing read is not reported as a wrong file type.
    if (file_ && std::ferror(file_)) {
      error = in_.path + ": cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
    if (got < n || std::memcmp(start.data(), signature, n) != 0) {
      error = in_.path + ": not a " + kind + " file";
      return false;
    }
    // libpng and giflib check the signature themselves and must get it again, so both the file and
    // the position in held bytes go back to the start.
    if (file_) std::rewind(file_);
    at_ = 0;
    return true;
  }
  size_t read(void* to, size_t n) {
    if (file_) return std::fread(to, 1, n, file_);
    // at_ never passes bytes.size(), so the subtraction cannot wrap. With 10 bytes held, at_ = 8
    // and n = 6, take is 2; the next call gives 0, the end of the input.
    const size_t take = std::min(n, in_.bytes.size() - at_);
    std::memcpy(to, in_.bytes.data() + at_, take);
    at_ += take;
    return take;
  }
  std::FILE* file() const { return file_; }
  const InputFile& input() const { return in_; }

 private:
  const InputFile& in_;
  std::FILE* file_ = nullptr;
  size_t at_ = 0;
};

// With its closing NUL the array has 9 elements, so the length compared is PNG_SIGNATURE_BYTES and
// not sizeof.
constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1A\n";

// A PNG read as far as its header; the caller frees the image, and keeps
// the reader until then.
bool begin_png(Reader& reader, png_image& image, std::string& error) {
  const InputFile& in = reader.input();
  if (!reader.open(PNG_SIGNATURE, PNG_SIGNATURE_BYTES, "PNG", error)) return false;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // libpng takes its bytes straight from the FILE or the held memory, and goes on doing so when
  // the pixels are decoded. That is why the reader and its input must stay alive until then.
  const bool begun =
      in.held ? png_image_begin_read_from_memory(&image, in.bytes.data(), in.bytes.size())
              : png_image_begin_read_from_stdio(&image, reader.file());
  if (!begun) {
    error = in.path + ": a damaged PNG file (" + image.message + ")";
    return false;
  }
  return true;
}

std::string size_words(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// giflib reads through this.
int read_gif_bytes(GifFileType* gif, GifByteType* to, int n) {
  // UserData is the Reader given to DGifOpen. A count below n tells giflib that the input has
  // ended; a negative n becomes 0 before the cast, which would turn it into a huge size.
  auto* reader = static_cast<Reader*>(gif->UserData);
  return static_cast<int>(reader->read(to, static_cast<size_t>(std::max(n, 0))));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int status = 0;
    DGifCloseFile(gif, &status);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// The GIF's records in order; for each image, image(gif, gcb) reads its
// pixels (or skips them) and returns false to stop. The logical screen is
// checked to fit the 640x400 screen, and every image to fit the logical
// screen, before any pixel is read.
bool walk_gif(const InputFile& in,
              const std::function<bool(GifFileType*, const GraphicsControlBlock&)>& image,
              std::string& error) {
  const std::string& path = in.path;
  Reader reader(in);
  if (!reader.open("GIF", GIF_SIGNATURE_BYTES, "GIF", error)) return false;
  int status = 0;
  // giflib keeps a pointer to reader. As reader is declared first, it is destroyed after gif.
  GifPtr gif(DGifOpen(&reader, read_gif_bytes, &status));
  if (!gif) {
    error = path + ": a damaged GIF file (" + gif_reason(status) + ")";
    return false;
  }
  const auto damaged = [&] {
    error = path + ": a damaged GIF file (" + gif_reason(gif->Error) + ")";
    return false;
  };
  if (gif->SWidth <= 0 || gif->SHeight <= 0) {
    error = path + ": the GIF holds no picture";
    return false;
  }
  // Nothing is decoded for a picture that the screen cannot show.
  if (gif->SWidth > SCREEN_WIDTH || gif->SHeight > SCREEN_HEIGHT) {
    error =
        path + ": " + size_words(gif->SWidth, gif->SHeight) + " is larger than the 640x400 screen";
    return false;
  }
  GraphicsControlBlock gcb{};
  // 0 is a valid colour index, so "none" has to be set explicitly; otherwise an image without a
  // control block would lose its colour 0.
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  int frames = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return damaged();
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) return damaged();
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr)
        DGifExtensionToGCB(ext[0], ext + 1, &gcb);
      // The remaining sub-blocks are read to the end, for extensions of no interest too, or the
      // next record type would be read from the middle of this one.
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK) return damaged();
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) != GIF_OK) return damaged();
      ++frames;
      const GifImageDesc& d = gif->Image;
      // Only the size is compared. Left and Top can still push an image past the edge; read_gif
      // clips such pixels.
      if (d.Width > gif->SWidth || d.Height > gif->SHeight) {
        error = path + ": frame " + std::to_string(frames) + " (" + size_words(d.Width, d.Height) +
                ") is larger than the GIF's " + size_words(gif->SWidth, gif->SHeight) + " screen";
        return false;
      }
      // A false from image is a failure only if error holds text; with an empty error it is an
      // early stop, and walk_gif succeeds. The caller must therefore pass in an empty error.
      if (!image(gif.get(), gcb)) return !error.empty() ? false : true;
      // A control block counts for the next image only. Without the reset, an image lacking one
      // would inherit the previous delay, transparency and disposal.
      gcb = GraphicsControlBlock{};
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    }
  }
  if (frames == 0) {
    error = path + ": the GIF holds no picture";
    return false;
  }
  return true;
}

// A descriptor for reading the picture a command line names ("-" is
// standard input), or -1 with errno set.
int open_named_input(const std::string& path) {
  // A duplicate, so that closing the result leaves standard input itself open.
  if (path == "-") return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool open_input(const std::string& path, InputFile& input, std::string& error) {
  input = InputFile{};
  input.path = path;
  std::vector<uint8_t>& bytes = input.bytes;
  Descriptor in{open_named_input(path)};
  if (in.fd < 0) {
    error = path + ": cannot be opened (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) {
    error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) {
    error = path + ": cannot be read (" + std::strerror(EISDIR) + ")";
    return false;
  }
  // A file is read where it lies, when its header or frames are needed.
  if (S_ISREG(st.st_mode)) return true;
  input.held = true;
  constexpr size_t CHUNK_BYTES = 1 << 16;
  for (;;) {
    const size_t before = bytes.size();
    // Checked before each read, so bytes can pass the limit by one chunk at most before the input
    // is refused. An input of exactly 268435456 bytes is still accepted.
    if (before > MAX_INPUT_BYTES) {
      bytes.clear();
      bytes.shrink_to_fit();
      error = too_large(path);
      return false;
    }
    bytes.resize(before + CHUNK_BYTES);
    const ssize_t r = ::read(in.fd, bytes.data() + before, CHUNK_BYTES);
    // Cut back to what arrived: 100 bytes read after the first 65536 leave 65636. A failed read (r
    // = -1) leaves the size at before, so a retry after EINTR continues at the same place.
    bytes.resize(before + static_cast<size_t>(std::max<ssize_t>(r, 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = path + ": cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
    if (r == 0) break;
  }
  return true;
}

bool png_size(const InputFile& in, int& width, int& height, std::string& error) {
  Reader reader(in);
  png_image image;
  if (!begin_png(reader, image, error)) return false;
  width = static_cast<int>(std::min<png_uint_32>(image.width, INT32_MAX));
  height = static_cast<int>(std::min<png_uint_32>(image.height, INT32_MAX));
  png_image_free(&image);
  return true;
}

bool read_png(const InputFile& in, RgbImage& out, std::string& error) {
  const std::string& path = in.path;
  Reader reader(in);
  png_image image;
  if (!begin_png(reader, image, error)) return false;
  // Decoded only once its size is known to fit the screen.
  if (image.width > static_cast<png_uint_32>(SCREEN_WIDTH) ||
      image.height > static_cast<png_uint_32>(SCREEN_HEIGHT)) {
    error = path + ": " +
            size_words(static_cast<int>(image.width), static_cast<int>(image.height)) +
            " is larger than the 640x400 screen";
    png_image_free(&image);
    return false;
  }
  // Whatever the file's colour type and depth, libpng converts to 4 bytes a pixel. The row stride
  // of 0 below asks for rows without gaps, which the i * 4 indexing relies on.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = path + ": a damaged PNG file (" + image.message + ")";
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(out.width) * out.height; i < n; ++i) {
    // The pixel is blended onto black, and the 127 rounds to the nearest value: 200 at alpha 128
    // gives (25600 + 127) / 255 = 100. Alpha 255 keeps the colour, alpha 0 gives black.
    const unsigned a = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      out.rgb[i * 3 + c] = static_cast<uint8_t>((rgba[i * 4 + c] * a + 127) / 255);
  }
  return true;
}

bool read_png(const std::string& path, RgbImage& out, std::string& error) {
  InputFile in;
  return open_input(path, in, error) && read_png(in, out, error);
}

bool gif_outline(const InputFile& in, GifOutline& out, std::string& error) {
  const std::string& path = in.path;
  out = GifOutline{};
  const auto skip = [&](GifFileType* gif, const GraphicsControlBlock&) {
    // Set again at each image. walk_gif fails for a GIF without images, so on success the size has
    // been filled in.
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    ++out.frames;
    // The compressed blocks are passed over undecoded.
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) != GIF_OK) {
      error = path + ": a damaged GIF file (" + gif_reason(gif->Error) + ")";
      return false;
    }
    while (block != nullptr)
      if (DGifGetCodeNext(gif, &block) != GIF_OK) {
        error = path + ": a damaged GIF file (" + gif_reason(gif->Error) + ")";
        return false;
      }
    return true;
  };
  return walk_gif(in, skip, error);
}

bool read_gif(const InputFile& in, const std::function<bool(InputFrame&)>& take,
              std::string& error) {
  const std::string& path = in.path;
  // The canvas starts as black, and a frame disposed "to background" turns
  // black again: the screen around a picture is colour 0.
  std::vector<uint8_t> canvas;
  std::vector<GifPixelType> line;
  int frame_number = 0;
  Progress progress("dyrtool encode", "reading frame", 0);
  const auto compose = [&](GifFileType* gif, const GraphicsControlBlock& gcb) {
    const int w = gif->SWidth, h = gif->SHeight;
    if (canvas.empty()) canvas.assign(static_cast<size_t>(w) * h * 3, 0);
    ++frame_number;
    progress.update(static_cast<size_t>(frame_number));
    const GifImageDesc& d = gif->Image;
    // A frame's own colour table wins over the GIF's shared one; a file may have neither.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) {
      error = path + ": frame " + std::to_string(frame_number) + " has no colour table";
      return false;
    }
    // The copy must be taken before this frame is drawn, and is made only for the disposal that
    // needs it back.
    const std::vector<uint8_t> before =
        gcb.DisposalMode == DISPOSE_PREVIOUS ? canvas : std::vector<uint8_t>{};
    // The lines in the file's order; an interlaced image sends every 8th
    // line from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
    static constexpr int START[] = {0, 4, 2, 1}, STEP[] = {8, 8, 4, 2};
    line.resize(static_cast<size_t>(std::max(d.Width, 1)));
    // With 10 interlaced lines the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9. Other images
    // take one pass from 0 in steps of 1.
    for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass)
      for (int y = d.Interlace ? START[pass] : 0; y < d.Height; y += d.Interlace ? STEP[pass] : 1) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
          error = path + ": a damaged GIF file (" + gif_reason(gif->Error) + ")";
          return false;
        }
        const int cy = d.Top + y;
        // A line off the canvas is dropped only after it has been decoded, because giflib hands
        // out lines in sequence.
        if (cy < 0 || cy >= h) continue;
        for (int x = 0; x < d.Width; ++x) {
          const int cx = d.Left + x;
          if (cx < 0 || cx >= w) continue;
          const int index = line[static_cast<size_t>(x)];
          // A transparent pixel, or an index beyond the colour table, leaves what earlier frames
          // put there.
          if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
          uint8_t* px = &canvas[(static_cast<size_t>(cy) * w + cx) * 3];
          px[0] = map->Colors[index].Red;
          px[1] = map->Colors[index].Green;
          px[2] = map->Colors[index].Blue;
        }
      }
    InputFrame frame;
    frame.image.width = w;
    frame.image.height = h;
    // A copy, so take may move the frame away while the canvas goes on to the next one.
    frame.image.rgb = canvas;
    frame.delay_ticks =
        gcb.DelayTime <= 1 ? BROWSER_SHORT_DELAY_TICKS : static_cast<uint32_t>(gcb.DelayTime);
    if (!take(frame)) return false;

    // Disposal comes after the frame has been handed over, since it prepares the canvas for the
    // next one. The bounds clip the frame's rectangle to the canvas.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, d.Top); y < std::min(h, d.Top + d.Height); ++y)
        for (int x = std::max(0, d.Left); x < std::min(w, d.Left + d.Width); ++x)
          std::memset(&canvas[(static_cast<size_t>(y) * w + x) * 3], 0, 3);
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    }
    return true;
  };
  return walk_gif(in, compose, error);
}

bool read_gif(const std::string& path, std::vector<InputFrame>& frames, std::string& error) {
  InputFile in;
  if (!open_input(path, in, error)) return false;
  return read_gif(
      in,
      [&](InputFrame& f) {
        // Frames are added after what the vector already holds, and those read before a failure
        // stay in it.
        frames.push_back(std::move(f));
        return true;
      },
      error);
}

}  // namespace dyrtool
