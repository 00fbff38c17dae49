// The text screen: 80 columns x 25 rows of 8x16 cells over the graphics, with
// a cursor and the PC-98's eight digital text colours. It interprets the
// console byte stream the program writes (printable ASCII, Shift-JIS
// double-byte characters in two cells, half-width katakana, CR, LF, BS, and
// the PC-98 console's escape sequences); anything else is dropped.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "pc98/video_watch.h"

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

// Shift-JIS (code page 932) byte classes.
constexpr bool is_sjis_lead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool is_sjis_trail(uint8_t b) {
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}
constexpr bool is_halfwidth_katakana(uint8_t b) {
  return b >= 0xA1 && b <= 0xDF;
}

// ANSI colour numbers (ESC[30m..ESC[37m: bit 0 red, bit 1 green, bit 2 blue)
// to the PC-98's digital colours (bit 0 blue, bit 1 red, bit 2 green).
constexpr uint8_t pc98_colour_from_ansi(int ansi) {
  return static_cast<uint8_t>(((ansi >> 2) & 1) | ((ansi & 1) << 1) | (((ansi >> 1) & 1) << 2));
}

// One unit of the console byte stream.
struct ConsoleToken {
  enum class Kind : uint8_t {
    character,  // code: a printable byte (20h-7Eh, A1h-DFh) or a double-byte code
    control,    // code: CR, LF or BS
    sequence,   // a well-formed ESC [ sequence: marker, params, final_byte
    bad_text,   // code: a byte that is not Shift-JIS (a lead without its trail, 80h, A0h, FDh-FFh)
    dropped     // anything else: other control codes, unknown or malformed escapes
  };
  static constexpr int MAX_PARAMS = 8;
  static constexpr int OMITTED = -1;

  Kind kind = Kind::dropped;
  uint16_t code = 0;
  uint8_t marker = 0;  // '>' or '?' right after ESC [, else 0
  uint8_t final_byte = 0;
  int param_count = 0;
  std::array<int, MAX_PARAMS> params{};  // OMITTED where empty; capped at 9999

  bool is_double() const { return kind == Kind::character && code > 0xFF; }
  // Parameter i, or fallback when omitted or absent.
  int param(int i, int fallback) const {
    return i < param_count && params[i] != OMITTED ? params[i] : fallback;
  }
};

// Splits the console byte stream into tokens, holding an unfinished character
// or sequence until its rest arrives. The text screen and the terminal
// translation share it, so both read the stream the same way.
class ConsoleTokenizer {
 public:
  // Takes one byte and stores up to two finished tokens in out (a broken
  // character gives its bad_text token and then the byte's own); returns how many.
  int feed(uint8_t b, ConsoleToken out[2]);
  void reset();

 private:
  enum class State : uint8_t {
    text,        // ordinary text
    lead,        // a Shift-JIS lead byte is waiting for its trail byte
    escape,      // ESC seen
    escape_mid,  // ESC and intermediate bytes (20h-2Fh): a sequence to drop
    csi          // ESC [ and parameter bytes, waiting for the final byte
  };
  int text_byte(uint8_t b, ConsoleToken& out);
  int finish_csi(uint8_t final_byte, ConsoleToken& out);

  State state_ = State::text;
  uint8_t lead_ = 0;
  ConsoleToken seq_;         // the sequence being collected
  bool seq_digits_ = false;  // a digit of the current parameter was seen
  bool seq_bad_ = false;     // intermediates, a marker out of place, too many parameters
};

class TextScreen {
 public:
  // Every write and clear is told to watch (when given) after it is made.
  explicit TextScreen(VideoWatch* watch = nullptr);
  // Interprets bytes; a character or sequence split across writes is held
  // until its rest arrives.
  void write(const uint8_t* bytes, size_t n);
  TextSnapshot snapshot() const;
  void clear();
  // Changes with every write and clear, so a monitor can tell that its last
  // snapshot may be out of date. Taken before the snapshot.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  void apply_locked(const ConsoleToken& t);
  void sequence_locked(const ConsoleToken& t);
  void put_locked(uint16_t code, CellPart part);
  void unlink_locked(int row, int column);
  void erase_locked(int row, int from, int to);  // columns [from, to)
  void new_line_locked();

  mutable std::mutex mutex_;
  TextSnapshot state_;  // cursor_column may be 80: the line is full, the next character wraps
  TextAttr attr_;
  ConsoleTokenizer tokenizer_;
  std::atomic<uint64_t> generation_{0};  // written under mutex_
  VideoWatch* watch_ = nullptr;
};

}  // namespace pc98
