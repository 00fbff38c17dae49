// The LZW coding of a GIF image's pixels, with pixels that may take either
// of two numbers.
//
// Where a later frame keeps the colour already shown, the pixel may be
// written as its own colour number or as the transparent one: the picture
// is the same either way. Each string the coder emits is the longest the
// code table holds for the pixels ahead, taking at such a pixel whichever
// number leads further (a tie goes the preferred way), so runs of kept
// pixels join runs of new ones of the same colour and long kept stretches
// become long transparent strings.
//
// Two ways to handle a full code table: `clear_when_full` sends a clear code
// at once (as most encoders do); otherwise the table is kept as it is (a
// decoder then adds no more codes) for as long as it codes the pixels about
// as well as it has since it filled, and a clear code follows once it does
// clearly worse. Which is smaller depends on the picture, so the writer may
// try both (filled() says whether it matters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dyrtool {

class GifLzw {
 public:
  struct Options {
    bool clear_when_full = false;
    bool prefer_transparent = false;  // where either number leads as far
  };

  // Codes count pixels; pixels[i] is the colour number, and where may_skip
  // is given and may_skip[i] is set, pixel i may also be written as
  // transparent (when that is below 1 << min_code_size). Every number
  // written is below 1 << min_code_size (2..8). Appends the code stream,
  // packed least significant bit first and not yet cut into sub-blocks, to
  // out.
  //
  // marks, when given, gets the bits spent by every MARK_PIXELS pixels. With
  // a rival's marks, the coding gives up (false, out unfinished) as soon as
  // it falls clearly behind the rival at a mark: a trial that cannot win
  // costs little.
  using Marks = std::vector<uint64_t>;
  static constexpr size_t MARK_PIXELS = 16384;
  bool encode(const uint8_t* pixels, const uint8_t* may_skip, size_t count, int min_code_size,
              int transparent, Options options, std::vector<uint8_t>& out,
              const Marks* rival = nullptr, Marks* marks = nullptr);
  // Whether the code table ran full in the last encode().
  bool filled() const { return filled_; }

 private:
  // child_[code << bits_ | number]: the code of that string one number
  // longer, or 0 (no string has code 0 but the single number 0).
  std::vector<uint16_t> child_;
  int bits_ = 0;
  bool filled_ = false;
};

}  // namespace dyrtool
