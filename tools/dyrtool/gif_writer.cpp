#include "dyrtool/gif_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "dyrtool/gif_lzw.h"

namespace dyrtool {

namespace {

constexpr uint32_t MAX_GIF_DELAY = 65535;
constexpr uint8_t EXTENSION = 0x21, GRAPHIC_CONTROL = 0xF9, APPLICATION = 0xFF;
constexpr uint8_t IMAGE = 0x2C, TRAILER = 0x3B;
constexpr uint8_t KEEP_IN_PLACE = 1 << 2;  // disposal 1: the frame stays under the next
constexpr uint8_t HAS_TRANSPARENT = 1;
constexpr uint8_t HAS_TABLE = 0x80;
constexpr size_t SUB_BLOCK = 255;

// The bits of a colour table that holds colours entries (1..8).
int table_bits(size_t colours) {
  int bits = 1;
  while (bits < 8 && (size_t{1} << bits) < colours) ++bits;
  return bits;
}

// The bits of the widest of the numbers 0..highest (at least 2, as GIF codes start).
int number_bits(uint32_t highest) {
  int bits = 2;
  while ((1u << bits) <= highest) ++bits;
  return bits;
}

// A local table: room for the transparent number after the colours, when
// there is room.
size_t table_entries(const std::vector<dyr::Rgb>& palette) {
  return size_t{1} << table_bits(palette.size() + (palette.size() < 256 ? 1 : 0));
}

// The global table holds the first frame's colours and no more: a later
// frame on it that needs every one of them is written without transparency.
size_t global_entries(const std::vector<dyr::Rgb>& palette) {
  return size_t{1} << table_bits(palette.size());
}

void put_word(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_table(std::vector<uint8_t>& out, const std::vector<dyr::Rgb>& palette, size_t entries) {
  for (size_t i = 0; i < entries; ++i) {
    const dyr::Rgb c = i < palette.size() ? palette[i] : dyr::Rgb{};
    out.insert(out.end(), {c.r, c.g, c.b});
  }
}

}  // namespace

// A few threads that code images in the order given.
class GifWriter::Coders {
 public:
  // As many threads as can be had (short of memory, or at a limit of
  // processes, there may be fewer); none at all is the caller's error.
  explicit Coders(size_t threads) {
    for (size_t i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;
        break;
      }
    }
  }
  ~Coders() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  std::future<std::vector<uint8_t>> code(Change change) {
    std::packaged_task<std::vector<uint8_t>()> job(
        [change = std::move(change)]() mutable { return code_image(image_of(std::move(change))); });
    std::future<std::vector<uint8_t>> result = job.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return result;
  }

 private:
  void work() {
    for (;;) {
      std::packaged_task<std::vector<uint8_t>()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<std::vector<uint8_t>()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

GifWriter::GifWriter() = default;

GifWriter::~GifWriter() {
  coders_.reset();  // finishes what is queued
  if (memory_ != nullptr && file_ != nullptr) std::fclose(file_);
  file_ = nullptr;  // a file's output_, never committed, removes its temporary file
  std::free(buffer_);
}

bool GifWriter::open(const std::string& path, int width, int height, bool loop,
                     std::string& error) {
  // Written beside its name (with the usual 0666 less the umask) and put in
  // place by a close without error.
  if (!output_.open(path, error)) return false;
  file_ = output_.stream();
  if (!file_) {
    error = path + ": cannot be written (" + std::strerror(errno) + ")";
    output_.discard();
    return false;
  }
  // Frames in coding at a time beside the one being captured.
  return start(path, std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8), width, height,
               loop);
}

bool GifWriter::open(std::vector<uint8_t>& memory, int width, int height, bool loop,
                     std::string& error) {
  file_ = ::open_memstream(&buffer_, &buffer_size_);
  if (!file_) {
    error = std::string("(memory): cannot be written (") + std::strerror(errno) + ")";
    return false;
  }
  memory_ = &memory;
  return start("(memory)", 1, width, height, loop);
}

bool GifWriter::start(const std::string& name, size_t workers, int width, int height, bool loop) {
  path_ = name;
  workers_ = workers;
  coders_ = std::make_unique<Coders>(workers_);
  width_ = width;
  height_ = height;
  loop_ = loop;
  started_ = false;
  return true;
}

bool GifWriter::put_bytes(const void* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, file_) == n;
}

bool GifWriter::failed(std::string& error) {
  error = path_ + ": cannot be written (" + std::strerror(errno ? errno : EIO) + ")";
  return false;
}

void GifWriter::compare_tables(const Frame& frame) {
  same_table_ = frame.palette == shown_.palette;
  if (same_table_) return;
  stride_ = shown_.palette.size();
  same_.resize(frame.palette.size() * stride_);
  for (size_t a = 0; a < frame.palette.size(); ++a)
    for (size_t b = 0; b < stride_; ++b)
      same_[a * stride_ + b] = frame.palette[a] == shown_.palette[b];
}

GifWriter::Rect GifWriter::changed(const Frame& frame) const {
  const size_t w = static_cast<size_t>(width_);
  int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* now = &frame.pixels[y * w];
    const uint8_t* was = &shown_.pixels[y * w];
    int first = width_, last = -1;
    if (same_table_) {
      if (std::memcmp(now, was, w) == 0) continue;
      first = static_cast<int>(std::mismatch(now, now + w, was).first - now);
      last = width_ - 1;
      while (now[last] == was[last]) --last;
    } else {
      for (int x = 0; x < width_; ++x) {
        if (same_[now[x] * stride_ + was[x]]) continue;
        if (first == width_) first = x;
        last = x;
      }
      if (last < 0) continue;
    }
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    if (y0 == height_) y0 = y;
    y1 = y;
  }
  if (x1 < 0) return Rect{0, 0, 1, 1};  // nothing changes: one pixel, kept
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::vector<uint8_t> GifWriter::code_image(const Image& image) {
  // One coder a thread, its table kept from image to image.
  thread_local GifLzw lzw;
  const size_t count = image.pixels.size();
  const uint8_t* kept = image.kept.empty() ? nullptr : image.kept.data();
  std::vector<uint8_t> codes, other;
  GifLzw::Marks best_marks, marks;
  int code_bits = image.code_bits, transparent = image.transparent;
  lzw.encode(image.pixels.data(), kept, count, code_bits, transparent, GifLzw::Options{}, codes,
             nullptr, &best_marks);
  const bool filled = lzw.filled();
  // saved: the bytes the trial's image saves beside its codes (a smaller
  // descriptor); a trial with a saving runs to its end, as the marks know
  // nothing of it.
  auto try_also = [&](const uint8_t* may_skip, int bits, int t, GifLzw::Options o,
                      size_t saved = 0) {
    other.clear();
    if (!lzw.encode(image.pixels.data(), may_skip, count, bits, t, o, other,
                    saved > 0 ? nullptr : &best_marks, &marks) ||
        other.size() >= codes.size() + saved)
      return false;
    codes.swap(other);
    best_marks.swap(marks);
    return true;
  };
  // Of the ways worth trying, the shortest: a clear code as soon as the
  // table is full, ties between the two numbers of a kept pixel going the
  // transparent way, and no transparency when its number needs wider codes
  // than the colours do.
  if (filled) try_also(kept, code_bits, transparent, GifLzw::Options{true, false});
  if (kept) try_also(kept, code_bits, transparent, GifLzw::Options{false, true});
  const std::vector<uint8_t>* descriptor = &image.descriptor;
  const bool wide = !image.opaque_descriptor.empty();
  const size_t saved = wide ? image.descriptor.size() - image.opaque_descriptor.size() : 0;
  if (image.opaque_code_bits < code_bits || wide) {
    bool opaque = try_also(nullptr, image.opaque_code_bits, -1, GifLzw::Options{}, saved);
    // The opaque coding on the global table is the one this frame would
    // have had without the wider table: it gets the clear code's trial too.
    if (wide && lzw.filled())
      opaque = try_also(nullptr, image.opaque_code_bits, -1, GifLzw::Options{true, false},
                        opaque ? 0 : saved) ||
               opaque;
    if (opaque) {
      code_bits = image.opaque_code_bits;
      transparent = -1;
      if (wide) descriptor = &image.opaque_descriptor;
    }
  }

  std::vector<uint8_t> out = {EXTENSION, GRAPHIC_CONTROL, 4};
  out.push_back(KEEP_IN_PLACE | (transparent >= 0 ? HAS_TRANSPARENT : 0));
  put_word(out, image.delay_cs);
  out.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
  out.push_back(0);
  out.insert(out.end(), descriptor->begin(), descriptor->end());
  out.push_back(static_cast<uint8_t>(code_bits));
  out.reserve(out.size() + codes.size() + codes.size() / SUB_BLOCK + 2);
  for (size_t at = 0; at < codes.size(); at += SUB_BLOCK) {
    const size_t n = std::min(SUB_BLOCK, codes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<ptrdiff_t>(at),
               codes.begin() + static_cast<ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

GifWriter::Image GifWriter::image_of(Change change) {
  Image image;
  image.delay_cs = change.delay_cs;
  image.descriptor = std::move(change.descriptor);
  image.pixels = std::move(change.now);
  const size_t count = image.pixels.size();
  const bool see_through = !change.was.empty();
  // Which colour numbers the pixels that change need, and which all pixels
  // need when none is transparent.
  std::array<bool, 256> needed{}, used{};
  bool any_kept = false;
  if (see_through) {
    image.kept.resize(count);
    const uint8_t* now = image.pixels.data();
    const uint8_t* was = change.was.data();
    uint8_t* kept = image.kept.data();
    const size_t stride = change.stride;
    for (size_t i = 0; i < count; ++i) {
      kept[i] = change.same.empty() ? now[i] == was[i] : change.same[now[i] * stride + was[i]];
      any_kept |= kept[i] != 0;
      needed[now[i]] |= kept[i] == 0;
      used[now[i]] = true;
    }
  } else {
    for (const uint8_t p : image.pixels) needed[p] = true;
  }
  if (!any_kept) image.kept.clear();

  uint32_t highest_needed = 0, highest_used = 0;
  for (uint32_t i = 0; i < needed.size(); ++i) {
    if (needed[i]) highest_needed = i;
    if (needed[i] || used[i]) highest_used = i;
  }
  image.opaque_code_bits = number_bits(highest_used);
  image.code_bits = image.opaque_code_bits;
  if (any_kept) {
    for (size_t i = 0; i < change.entries && i < needed.size(); ++i)
      if (!needed[i]) {
        image.transparent = static_cast<int>(i);
        break;
      }
    if (image.transparent < 0 && change.wide_entries > change.entries) {
      // Every entry is needed: the first past them, in the wider table.
      image.transparent = static_cast<int>(change.entries);
      image.opaque_descriptor = std::move(image.descriptor);
      image.descriptor = std::move(change.wide_descriptor);
    }
    if (image.transparent >= 0)
      image.code_bits = number_bits(std::max(highest_needed, uint32_t(image.transparent)));
  }
  return image;
}

bool GifWriter::put_image(const Frame& frame, const Rect& r, bool see_through, uint16_t delay_cs,
                          std::string& error) {
  // The rectangle as it is and as it was; the rest is worked out with the
  // coding, on a worker thread.
  Change change;
  change.delay_cs = delay_cs;
  const size_t count = static_cast<size_t>(r.width) * r.height;
  change.now.resize(count);
  if (see_through) change.was.resize(count);
  const size_t w = static_cast<size_t>(width_);
  for (int y = 0; y < r.height; ++y) {
    const size_t from = (static_cast<size_t>(r.top) + y) * w + r.left;
    const size_t to = static_cast<size_t>(y) * r.width;
    std::memcpy(&change.now[to], &frame.pixels[from], static_cast<size_t>(r.width));
    if (see_through)
      std::memcpy(&change.was[to], &shown_.pixels[from], static_cast<size_t>(r.width));
  }
  if (see_through && !same_table_) {
    change.same = same_;
    change.stride = stride_;
  }
  const bool global = frame.palette == global_;
  change.entries = global ? global_entries(global_) : table_entries(frame.palette);

  std::vector<uint8_t>& d = change.descriptor;
  d.push_back(IMAGE);
  put_word(d, static_cast<uint32_t>(r.left));
  put_word(d, static_cast<uint32_t>(r.top));
  put_word(d, static_cast<uint32_t>(r.width));
  put_word(d, static_cast<uint32_t>(r.height));
  if (global) {
    if (see_through && change.entries < 256) {
      change.wide_entries = change.entries * 2;
      change.wide_descriptor = d;
      change.wide_descriptor.push_back(
          static_cast<uint8_t>(HAS_TABLE | (table_bits(change.wide_entries) - 1)));
      put_table(change.wide_descriptor, global_, change.wide_entries);
    }
    d.push_back(0);
  } else {
    d.push_back(static_cast<uint8_t>(HAS_TABLE | (table_bits(change.entries) - 1)));
    put_table(d, frame.palette, change.entries);
  }

  coding_.push_back(coders_->code(std::move(change)));
  return write_coded(workers_, error);
}

bool GifWriter::write_coded(size_t waiting, std::string& error) {
  while (coding_.size() > waiting) {
    const std::vector<uint8_t> bytes = coding_.front().get();
    coding_.pop_front();
    if (!put_bytes(bytes.data(), bytes.size())) return failed(error);
  }
  return true;
}

bool GifWriter::add(const Frame& frame, uint32_t delay_cs, std::string& error) {
  const uint16_t first_delay = static_cast<uint16_t>(std::min(delay_cs, MAX_GIF_DELAY));
  if (!started_) {
    global_ = frame.palette;
    const size_t entries = global_entries(global_);
    const int bits = table_bits(entries);
    std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
    put_word(head, static_cast<uint32_t>(width_));
    put_word(head, static_cast<uint32_t>(height_));
    head.push_back(static_cast<uint8_t>(HAS_TABLE | (bits - 1) << 4 | (bits - 1)));
    head.push_back(0);  // background colour
    head.push_back(0);  // square pixels
    put_table(head, global_, entries);
    if (loop_) {
      // NETSCAPE2.0: sub-block 1, loop count 0 (for ever).
      static const char APP[] = "NETSCAPE2.0";
      head.insert(head.end(), {EXTENSION, APPLICATION, 11});
      head.insert(head.end(), APP, APP + 11);
      head.insert(head.end(), {3, 1, 0, 0, 0});
    }
    if (!put_bytes(head.data(), head.size())) return failed(error);
    shown_ = frame;
    if (!put_image(frame, Rect{0, 0, width_, height_}, false, first_delay, error)) return false;
    started_ = true;
  } else {
    compare_tables(frame);
    const Rect r = changed(frame);
    if (!put_image(frame, r, true, first_delay, error)) return false;
    shown_ = frame;
  }
  // A delay beyond what one frame holds goes on in a one-pixel frame.
  same_table_ = true;
  for (uint32_t left = delay_cs - first_delay; left > 0;) {
    const uint16_t d = static_cast<uint16_t>(std::min(left, MAX_GIF_DELAY));
    if (!put_image(frame, Rect{0, 0, 1, 1}, true, d, error)) return false;
    left -= d;
  }
  return true;
}

bool GifWriter::close(std::string& error) {
  if (!file_) return true;
  if (!write_coded(0, error)) {
    file_ = nullptr;
    output_.discard();
    return false;
  }
  const bool wrote = started_ && std::fputc(TRAILER, file_) != EOF && std::fflush(file_) == 0;
  const int saved = errno;
  if (memory_ != nullptr) {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!wrote || !closed) {
      errno = wrote ? errno : saved;
      return failed(error);
    }
    memory_->insert(memory_->end(), buffer_, buffer_ + buffer_size_);
    return true;
  }
  file_ = nullptr;
  if (!wrote) {
    output_.discard();
    errno = saved;
    return failed(error);
  }
  return output_.commit(error);
}

}  // namespace dyrtool
