// The text screen and the console byte stream's tokenizer.
#include "pc98/text_screen.h"

#include <algorithm>

namespace pc98 {

namespace {

constexpr uint8_t ESC = 0x1B;
// Applied after each digit, so a long digit string stops at 9999 and the multiplication by ten
// cannot overflow an int.
constexpr int PARAM_CAP = 9999;

ConsoleToken make(ConsoleToken::Kind kind, uint16_t code) {
  ConsoleToken t;
  t.kind = kind;
  t.code = code;
  return t;
}

}  // namespace

// --- tokenizer -------------------------------------------------------------------

void ConsoleTokenizer::reset() {
  *this = ConsoleTokenizer{};
}

// Classifies a byte that stands outside any pending character or escape. It changes state_ only on
// a lead byte or ESC, so callers must have put state_ back to text first. A return of 0 means the
// byte opened something and its token comes later.
int ConsoleTokenizer::text_byte(uint8_t b, ConsoleToken& out) {
  using Kind = ConsoleToken::Kind;
  if ((b >= 0x20 && b <= 0x7E) || is_halfwidth_katakana(b)) {
    out = make(Kind::character, b);
    return 1;
  }
  if (is_sjis_lead(b)) {
    state_ = State::lead;
    lead_ = b;
    return 0;
  }
  if (b == ESC) {
    state_ = State::escape;
    return 0;
  }
  if (b == '\r' || b == '\n' || b == '\b') {
    out = make(Kind::control, b);
    return 1;
  }
  out = make(b >= 0x80 ? Kind::bad_text : Kind::dropped, b);
  return 1;
}

// A malformed sequence is rejected only here, at its final byte, so that its remaining parameter
// bytes are swallowed instead of showing up as text.
int ConsoleTokenizer::finish_csi(uint8_t final_byte, ConsoleToken& out) {
  state_ = State::text;
  if (seq_bad_) {
    out = make(ConsoleToken::Kind::dropped, final_byte);
    return 1;
  }
  seq_.final_byte = final_byte;
  out = seq_;
  return 1;
}

int ConsoleTokenizer::feed(uint8_t b, ConsoleToken out[2]) {
  using Kind = ConsoleToken::Kind;
  switch (state_) {
    case State::text:
      return text_byte(b, out[0]);

    case State::lead:
      // The state goes back to text before the byte is judged, because a byte that is no trail may
      // itself be a lead byte or ESC and set a new state. For example, 81h then CR gives bad_text
      // 81h and a control token, while 81h then ESC gives one token and leaves the state at
      // escape.
      state_ = State::text;
      if (is_sjis_trail(b)) {
        out[0] = make(Kind::character, static_cast<uint16_t>(lead_ << 8 | b));
        return 1;
      }
      out[0] = make(Kind::bad_text, lead_);
      return 1 + text_byte(b, out[1]);

    case State::escape:
      if (b == '[') {
        state_ = State::csi;
        seq_ = make(Kind::sequence, 0);
        seq_digits_ = false;
        seq_bad_ = false;
        return 0;
      }
      // In ESC ( B the parenthesis leads to escape_mid and the B ends it, so the three bytes yield
      // one dropped token and no B is printed.
      if (b >= 0x20 && b <= 0x2F) {
        state_ = State::escape_mid;
        return 0;
      }
      [[fallthrough]];
    case State::escape_mid:
      if (b >= 0x20 && b <= 0x2F) return 0;
      state_ = State::text;
      out[0] = make(Kind::dropped, ESC);
      // ESC and one final byte form a sequence of their own, dropped whole;
      // any other byte ends the escape and counts for itself.
      if (b >= 0x30 && b <= 0x7E) return 1;
      return 1 + text_byte(b, out[1]);

    case State::csi:
      if (b >= '0' && b <= '9') {
        if (seq_.param_count == 0) seq_.param_count = 1, seq_.params[0] = ConsoleToken::OMITTED;
        int& p = seq_.params[seq_.param_count - 1];
        // An omitted parameter counts as 0 at its first digit, so "25" goes from OMITTED to 2 to
        // 25.
        p = std::min(PARAM_CAP, (p == ConsoleToken::OMITTED ? 0 : p) * 10 + (b - '0'));
        seq_digits_ = true;
        return 0;
      }
      if (b == ';') {
        // A leading semicolon opens an empty first parameter before adding the next: ESC[;5H
        // yields OMITTED and 5, which is row 1, column 5.
        if (seq_.param_count == 0) seq_.param_count = 1, seq_.params[0] = ConsoleToken::OMITTED;
        if (seq_.param_count == ConsoleToken::MAX_PARAMS) {
          seq_bad_ = true;
        } else {
          seq_.params[seq_.param_count++] = ConsoleToken::OMITTED;
        }
        return 0;
      }
      if (b >= 0x3C && b <= 0x3F) {  // a marker is only allowed first
        if (seq_.param_count == 0 && seq_.marker == 0) {
          seq_.marker = b;
        } else {
          seq_bad_ = true;
        }
        return 0;
      }
      if (b >= 0x20 && b <= 0x3F) {  // ':' and intermediates: nothing this console knows
        seq_bad_ = true;
        return 0;
      }
      if (b >= 0x40 && b <= 0x7E) return finish_csi(b, out[0]);
      // A control code or a byte above 7Eh breaks the sequence off. ESC is reported as dropped and
      // the byte still takes effect, so a CR inside a sequence returns the cursor.
      state_ = State::text;
      out[0] = make(Kind::dropped, ESC);
      return 1 + text_byte(b, out[1]);
  }
  return 0;
}

// --- text screen -----------------------------------------------------------------

TextScreen::TextScreen(VideoWatch* watch) : watch_(watch) {}

// The lock is held for the whole buffer, so a snapshot shows all of a write or none of it.
void TextScreen::write(const uint8_t* bytes, size_t n) {
  std::lock_guard lock(mutex_);
  ConsoleToken tokens[2];
  for (size_t i = 0; i < n; ++i) {
    int count = tokenizer_.feed(bytes[i], tokens);
    for (int k = 0; k < count; ++k) apply_locked(tokens[k]);
  }
  if (n > 0) {
    // A plain load and store is enough because writers hold mutex_. The number rises after the
    // cells change, and the watch is told last, still under the lock: a watch that called
    // snapshot() from changed() would deadlock.
    generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (watch_ != nullptr) watch_->changed();
  }
}

TextSnapshot TextScreen::snapshot() const {
  std::lock_guard lock(mutex_);
  TextSnapshot s = state_;
  // The internal column 80 (line full) is shown as 79, so readers get a column that exists.
  s.cursor_column = std::min(s.cursor_column, TEXT_COLUMNS - 1);
  return s;
}

void TextScreen::clear() {
  std::lock_guard lock(mutex_);
  state_ = TextSnapshot{};
  attr_ = TextAttr{};
  // Also forgets a half-received character or sequence, which would otherwise swallow the first
  // bytes written after the clear.
  tokenizer_.reset();
  generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  if (watch_ != nullptr) watch_->changed();
}

void TextScreen::apply_locked(const ConsoleToken& t) {
  using Kind = ConsoleToken::Kind;
  switch (t.kind) {
    case Kind::character:
      if (t.is_double()) {
        // A double-byte character never straddles the right edge.
        if (state_.cursor_column > TEXT_COLUMNS - 2) new_line_locked();
        // The wrap is settled before the left half is placed, so both halves land in one row. From
        // column 78 they fill 78 and 79 and leave the cursor at 80.
        put_locked(t.code, CellPart::left);
        put_locked(t.code, CellPart::right);
      } else {
        put_locked(t.code, CellPart::single);
      }
      break;
    case Kind::control:
      if (t.code == '\r') {
        state_.cursor_column = 0;
      } else if (t.code == '\n') {
        new_line_locked();
      } else if (state_.cursor_column > 0) {
        // Backspace only moves the cursor and erases nothing; from a full line it goes from 80 to
        // 79.
        state_.cursor_column = std::min(state_.cursor_column - 1, TEXT_COLUMNS - 1);
      }
      break;
    case Kind::sequence:
      sequence_locked(t);
      break;
    case Kind::bad_text:
    case Kind::dropped:
      break;
  }
}

void TextScreen::sequence_locked(const ConsoleToken& t) {
  int& row = state_.cursor_row;
  int& col = state_.cursor_column;
  // The sense is inverted: ESC[>5h hides the cursor and ESC[>5l shows it.
  if (t.marker == '>') {
    if ((t.final_byte == 'h' || t.final_byte == 'l') && t.param_count == 1 && t.params[0] == 5) {
      state_.cursor_visible = t.final_byte == 'l';
    }
    return;
  }
  if (t.marker != 0) return;
  const int n = std::max(1, t.param(0, 1));  // a count of 0 moves by one, as on a VT
  switch (t.final_byte) {
    case 'H':
    case 'f':
      // Positions are 1-based and clamped, so ESC[30;0H ends at row 24, column 0 in the 0-based
      // state.
      row = std::clamp(t.param(0, 1), 1, TEXT_ROWS) - 1;
      col = std::clamp(t.param(1, 1), 1, TEXT_COLUMNS) - 1;
      break;
    case 'A':
      row = std::max(0, row - n);
      break;
    case 'B':
      row = std::min(TEXT_ROWS - 1, row + n);
      break;
    case 'C':
      col = std::min(TEXT_COLUMNS - 1, col + n);
      break;
    case 'D':
      col = std::max(0, col - n);
      break;
    case 'K':
      switch (t.param(0, 0)) {
        case 0:
          erase_locked(row, col, TEXT_COLUMNS);
          break;
        case 1:
          // The cursor's own cell is included; the limit matters at column 80, where col + 1 would
          // be 81.
          erase_locked(row, 0, std::min(col + 1, TEXT_COLUMNS));
          break;
        case 2:
          erase_locked(row, 0, TEXT_COLUMNS);
          break;
      }
      break;
    case 'J':
      switch (t.param(0, 0)) {
        case 0:
          erase_locked(row, col, TEXT_COLUMNS);
          for (int r = row + 1; r < TEXT_ROWS; ++r) erase_locked(r, 0, TEXT_COLUMNS);
          break;
        case 1:
          for (int r = 0; r < row; ++r) erase_locked(r, 0, TEXT_COLUMNS);
          erase_locked(row, 0, std::min(col + 1, TEXT_COLUMNS));
          break;
        case 2:  // the PC-98 console also homes the cursor
          for (auto& line : state_.cells) line.fill(TextCell{});
          row = 0;
          col = 0;
          break;
      }
      break;
    case 'm':
      if (t.param_count == 0) attr_ = TextAttr{};
      for (int i = 0; i < t.param_count; ++i) {
        // Parameters apply from left to right and an empty one counts as 0, a reset. For 31 the
        // ANSI number 1 becomes colour 2, red. Unlisted numbers leave the attribute alone.
        const int p = t.param(i, 0);
        if (p == 0) {
          attr_ = TextAttr{};
        } else if (p == 7) {
          attr_.reverse = true;
        } else if (p >= 30 && p <= 37) {
          attr_.colour = pc98_colour_from_ansi(p - 30);
        }
      }
      break;
    case 'v':
      if (t.param(0, 0) == 1) state_.mode_1v = true;
      if (t.param(0, 0) == 0) state_.mode_1v = false;
      break;
    default:
      break;
  }
}

void TextScreen::new_line_locked() {
  state_.cursor_column = 0;
  if (state_.cursor_row < TEXT_ROWS - 1) {
    ++state_.cursor_row;
    return;
  }
  // At the bottom row the text scrolls: rows 1 to 24 move to 0 to 23, the last is blanked and the
  // cursor row stays.
  std::move(state_.cells.begin() + 1, state_.cells.end(), state_.cells.begin());
  state_.cells.back().fill(TextCell{});
}

// Blanks the other half of a double-byte character whose one half is about to
// be overwritten, so that no half character is left behind.
void TextScreen::unlink_locked(int row, int column) {
  auto& line = state_.cells[row];
  if (line[column].part == CellPart::left && column + 1 < TEXT_COLUMNS)
    line[column + 1] = TextCell{};
  if (line[column].part == CellPart::right && column > 0) line[column - 1] = TextCell{};
}

void TextScreen::put_locked(uint16_t code, CellPart part) {
  // The wrap waits for the next character, so filling the bottom right cell does not scroll the
  // screen by itself.
  if (state_.cursor_column >= TEXT_COLUMNS) new_line_locked();
  unlink_locked(state_.cursor_row, state_.cursor_column);
  state_.cells[state_.cursor_row][state_.cursor_column] = TextCell{code, part, attr_};
  ++state_.cursor_column;
}

void TextScreen::erase_locked(int row, int from, int to) {
  // Erasing from the cursor on a full line gives the range 80 to 80; returning here keeps
  // unlink_locked from indexing past the row.
  if (from >= to) return;
  // Only the two ends of the range can cut a double-byte character in half; pairs inside it are
  // wiped whole.
  unlink_locked(row, from);
  unlink_locked(row, to - 1);
  std::fill(state_.cells[row].begin() + from, state_.cells[row].begin() + to, TextCell{});
}

}  // namespace pc98
