// The text screen: 80 columns x 25 rows of 8x16 cells over the graphics, with
// a cursor and the PC-98's eight digital text colours. It interprets the
// console byte stream the program writes (printable ASCII, Shift-JIS
// double-byte characters in two cells, half-width katakana, CR, LF, BS, and
// the PC-98 console's escape sequences); anything else is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pc98 {

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;

// Text attribute: colour 0..7 (bit 0 blue, bit 1 red, bit 2 green, as the
// PC-98 numbers its digital colours; 7 white), and reverse video.
struct TextAttr {
  uint8_t colour = 7;
  bool reverse = false;
  bool operator==(const TextAttr&) const = default;
};

enum class CellPart : uint8_t { single, left, right };

struct TextCell {
  // single: an ASCII or half-width katakana byte (0 for an empty cell);
  // left/right: the two cells of a Shift-JIS double-byte character, both
  // holding its code (lead byte << 8 | trail byte).
  uint16_t code = 0;
  CellPart part = CellPart::single;
  TextAttr attr;
  bool operator==(const TextCell&) const = default;
};

struct TextSnapshot {
  std::array<std::array<TextCell, TEXT_COLUMNS>, TEXT_ROWS> cells{};
  int cursor_row = 0;  // 0-based
  int cursor_column = 0;
  bool cursor_visible = true;
  bool mode_1v = false;  // "\033[1v" was written more recently than "\033[0v"
};

class TextScreen {
 public:
  TextScreen();
  // Interprets bytes; a character or sequence split across writes is held
  // until its rest arrives.
  void write(const uint8_t* bytes, size_t n);
  TextSnapshot snapshot() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  TextSnapshot state_;
  TextAttr attr_;
  std::array<uint8_t, 32> pending_{};  // an unfinished character or sequence
  size_t pending_len_ = 0;
  void interpret_locked(const uint8_t* bytes, size_t n);
};

}  // namespace pc98
