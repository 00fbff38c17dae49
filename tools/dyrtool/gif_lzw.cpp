#include "dyrtool/gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace dyrtool {

namespace {

constexpr int MAX_CODE_BITS = 12;
constexpr uint32_t TABLE_CODES = 1u << MAX_CODE_BITS;
constexpr uint32_t NONE = 0;  // as a child: no such string (0 is only ever a single number)

// While the table is full its coding is measured over windows of this many
// pixels; a window that costs more bits a pixel than the best window since
// the table filled, by more than 1/WORSE_BY of it, brings a clear code.
// (Measured on the export benchmark's plasma: windows of 1024 to 16384
// pixels and margins of 1/1 to 1/64; this pair gave the smallest file.)
constexpr size_t FULL_WINDOW_PIXELS = 2048;
constexpr uint64_t WORSE_BY = 3;

// How many pixels that may take either number, with both leading on, the
// search for the longest string looks down both ways.
constexpr int FORKS = 12;

// A trial against a rival coding gives up when, at one of these marks, it
// has spent more bits than the rival had by then, by more than 1/BEHIND_BY.
constexpr uint64_t BEHIND_BY = 16;

class Bits {
 public:
  explicit Bits(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t code, int width) {
    acc_ |= uint64_t{code} << used_;
    used_ += width;
    total_ += static_cast<uint64_t>(width);
    if (used_ >= 32) {
      const uint8_t b[4] = {static_cast<uint8_t>(acc_), static_cast<uint8_t>(acc_ >> 8),
                            static_cast<uint8_t>(acc_ >> 16), static_cast<uint8_t>(acc_ >> 24)};
      out_.insert(out_.end(), b, b + 4);
      acc_ >>= 32;
      used_ -= 32;
    }
  }
  void flush() {
    for (; used_ > 0; used_ -= 8, acc_ >>= 8) out_.push_back(static_cast<uint8_t>(acc_));
    used_ = 0;
  }
  uint64_t total() const { return total_; }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int used_ = 0;
  uint64_t total_ = 0;
};

}  // namespace

bool GifLzw::encode(const uint8_t* pixels, const uint8_t* may_skip, size_t count, int min_code_size,
                    int transparent, Options options, std::vector<uint8_t>& out, const Marks* rival,
                    Marks* marks) {
  if (marks) marks->clear();
  size_t next_mark = MARK_PIXELS;
  const int m = std::clamp(min_code_size, 2, 8);
  const uint32_t roots = 1u << m, clear = roots, end = roots + 1;
  if (bits_ != m) {
    child_.assign(size_t{TABLE_CODES} << m, NONE);
    bits_ = m;
  }
  const bool can_skip = may_skip && transparent >= 0 && static_cast<uint32_t>(transparent) < roots;
  const uint32_t skip = can_skip ? static_cast<uint32_t>(transparent) : 0;
  uint16_t* const child = child_.data();

  uint32_t next = end + 1;
  int width = m + 1;
  filled_ = false;
  auto new_table = [&] {
    std::memset(child, 0, sizeof(uint16_t) * (size_t{next} << m));
    next = end + 1;
    width = m + 1;
  };
  new_table();

  // The longest string from pixel i on that continues code: how many more
  // pixels it takes and its code. Where both numbers of a pixel lead on, up
  // to `forks` times, both ways are followed and the longer taken.
  struct Reach {
    size_t length;
    uint32_t code;
  };
  auto reach = [&](auto& self, uint32_t code, size_t i, int& forks) -> Reach {
    const size_t start = i;
    while (i < count) {
      const uint32_t own = pixels[i];
      if (!can_skip || !may_skip[i] || own == skip) {
        const uint32_t c = own < roots ? child[code << m | own] : NONE;
        if (c == NONE) break;
        code = c;
        ++i;
        continue;
      }
      const uint32_t by_own = own < roots ? child[code << m | own] : NONE;
      const uint32_t by_skip = child[code << m | skip];
      if (by_own == NONE && by_skip == NONE) break;
      if (by_own != NONE && by_skip != NONE && --forks >= 0) {
        const Reach a = self(self, by_own, i + 1, forks);
        const Reach b = self(self, by_skip, i + 1, forks);
        const bool take_b = options.prefer_transparent ? b.length >= a.length : b.length > a.length;
        const Reach& best = take_b ? b : a;
        return Reach{i - start + 1 + best.length, best.code};
      }
      const bool own_way = by_own != NONE && (by_skip == NONE || !options.prefer_transparent);
      code = own_way ? by_own : by_skip;
      ++i;
    }
    return Reach{i - start, code};
  };

  Bits bits(out);
  bits.put(clear, width);

  // Bookkeeping while the table is full.
  size_t window_start = 0;
  uint64_t window_bits = 0, best_cost = UINT64_MAX;

  uint32_t previous = NONE;
  bool have_previous = false;
  for (size_t i = 0; i < count;) {
    if (next == TABLE_CODES && i - window_start >= FULL_WINDOW_PIXELS) {
      // Bits a pixel over the window, in 1/1024ths.
      const uint64_t cost = (bits.total() - window_bits) * 1024 / (i - window_start);
      if (cost > best_cost + best_cost / WORSE_BY) {
        bits.put(clear, width);
        new_table();
        have_previous = false;
      } else {
        best_cost = std::min(best_cost, cost);
        window_start = i;
        window_bits = bits.total();
      }
    }
    // The next string starts with the pixel's own number or the transparent
    // one. The code a decoder makes on reading it (the last string and this
    // first number) may already serve it, so it is entered for the search.
    const uint32_t own = pixels[i];
    const bool either = can_skip && may_skip[i] && own != skip && own < roots;
    const bool defines = have_previous && next < TABLE_CODES;
    int forks = FORKS;
    auto from = [&](uint32_t number) {
      if (defines) child[previous << m | number] = static_cast<uint16_t>(next);
      const Reach r = reach(reach, number, i + 1, forks);
      if (defines) child[previous << m | number] = NONE;
      return r;
    };
    uint32_t first = own < roots ? own : skip;
    Reach r = from(first);
    if (either) {
      const Reach by_skip = from(skip);
      if (options.prefer_transparent ? by_skip.length >= r.length : by_skip.length > r.length) {
        r = by_skip;
        first = skip;
      }
    }
    if (defines) {
      child[previous << m | first] = static_cast<uint16_t>(next);
      if (next == (1u << width) && width < MAX_CODE_BITS) ++width;
      if (++next == TABLE_CODES) {
        filled_ = true;
        window_start = i;
        window_bits = bits.total();
        best_cost = UINT64_MAX;
      }
    }
    bits.put(r.code, width);
    previous = r.code;
    have_previous = true;
    i += 1 + r.length;
    while (i >= next_mark) {
      const size_t k = next_mark / MARK_PIXELS - 1;
      if (marks) marks->push_back(bits.total());
      if (rival && k < rival->size() && bits.total() > (*rival)[k] + (*rival)[k] / BEHIND_BY) {
        new_table();
        return false;
      }
      next_mark += MARK_PIXELS;
    }
    if (next == TABLE_CODES && options.clear_when_full) {
      bits.put(clear, width);
      new_table();
      have_previous = false;
    }
  }
  bits.put(end, width);
  bits.flush();
  new_table();  // left empty for the next image
  return true;
}

}  // namespace dyrtool
