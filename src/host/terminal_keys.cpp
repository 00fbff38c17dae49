/*
 * Turns the byte stream of a terminal into the player's key codes, one byte at a time through a
 * state machine. The state, the parameters and a half-read UTF-8 character live in the decoder, so
 * a sequence may be split between calls of feed at any byte. An ESC alone can't be told from the
 * start of a sequence, so it is held until a further byte or timed_out settles it.
 */
#include "host/terminal_keys.h"

#include "host/keymap.h"

namespace host {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t KEY_RETURN = 0x0D;
constexpr uint8_t KEY_BACKSPACE = 0x08;
constexpr uint8_t KEY_TAB = 0x09;
constexpr uint8_t KEY_DELETE = 0x7F;
constexpr uint8_t KEY_UP = 0x0B;
constexpr uint8_t KEY_DOWN = 0x0A;
constexpr uint8_t KEY_RIGHT = 0x0C;
// The same code as KEY_BACKSPACE: a reader of the keys can't tell the two apart.
constexpr uint8_t KEY_LEFT = 0x08;

// The cursor key a final byte of ESC [ or ESC O names, or 0.
uint8_t cursor_key(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return KEY_UP;
    case 'B':
      return KEY_DOWN;
    case 'C':
      return KEY_RIGHT;
    case 'D':
      return KEY_LEFT;
    default:
      return 0;
  }
}

}  // namespace

void TerminalKeyDecoder::feed(const uint8_t* bytes, size_t n, std::vector<uint8_t>& keys) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::ground:
        ground(b, keys);
        break;
      case State::escape:
        if (b == '[') {
          state_ = State::csi;
          params_.clear();
        } else if (b == 'O') {
          state_ = State::ss3;
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
          state_ = State::string;  // a reply of the terminal's: read to its end, dropped
        } else if (b == ESC) {
          // The state stays escape, so the second ESC may still open a sequence: ESC ESC [ A gives
          // Esc, then up.
          keys.push_back(ESC);  // Esc pressed twice: the first is a key of its own
        } else {
          state_ = State::ground;  // Alt with a key: nothing, as in the window
        }
        break;
      case State::csi:
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::ground;
          csi_final(b, keys);
        } else if (b >= 0x20 && b <= 0x3F) {
          // Parameters past 16 bytes are dropped, which bounds the memory, but the sequence is
          // still read to its final byte.
          if (params_.size() < 16) params_ += static_cast<char>(b);
        } else {
          state_ = State::ground;  // broken: dropped
          if (b == ESC) state_ = State::escape;
        }
        break;
      case State::ss3:
        state_ = State::ground;
        if (const uint8_t key = cursor_key(b)) {
          keys.push_back(key);
        } else if (b == 'M') {
          keys.push_back(KEY_RETURN);  // the keypad's Enter
        }
        break;
      case State::string:
        if (b == 0x07) state_ = State::ground;
        // ESC may be the first half of the terminator ESC \, so the next byte decides.
        if (b == ESC) state_ = State::string_escape;
        break;
      case State::string_escape:
        state_ = b == '\\' ? State::ground : State::string;
        break;
    }
  }
}

void TerminalKeyDecoder::ground(uint8_t b, std::vector<uint8_t>& keys) {
  // A character is pending only in the ground state. For E3 81 82 the lead byte sets the length to
  // 3, and the third byte completes it.
  if (!utf8_.empty()) {
    if ((b & 0xC0) == 0x80) {
      utf8_ += static_cast<char>(b);
      if (utf8_.size() == utf8_length_) {
        for (uint8_t k : text_input_bytes(utf8_.c_str())) keys.push_back(k);
        utf8_.clear();
      }
      return;
    }
    utf8_.clear();  // cut short: dropped, and this byte read afresh
  }
  if (b >= 0x20 && b <= 0x7E) {
    keys.push_back(b);
  } else if (b == ESC) {
    state_ = State::escape;
  } else if (b == '\r' || b == '\n') {
    // A line feed must not pass through as it is: 0x0A is KEY_DOWN.
    keys.push_back(KEY_RETURN);
  } else if (b == 0x7F || b == 0x08) {
    keys.push_back(KEY_BACKSPACE);
  } else if (b == '\t') {
    keys.push_back(KEY_TAB);
  } else if (b >= 0xC2 && b <= 0xF4) {
    utf8_ = static_cast<char>(b);
    utf8_length_ = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  }
}

void TerminalKeyDecoder::csi_final(uint8_t final_byte, std::vector<uint8_t>& keys) {
  // The semicolon in the prefix test lets "3;5" through as Delete with a modifier but keeps out
  // "30".
  if (const uint8_t key = cursor_key(final_byte)) {
    keys.push_back(key);  // with or without modifiers (ESC [1;5A)
  } else if (final_byte == '~' && (params_ == "3" || params_.rfind("3;", 0) == 0)) {
    keys.push_back(KEY_DELETE);
  }
}

// Only a lone ESC becomes a key; any other unfinished sequence or character is dropped. params_
// may stay, since feed clears it on entering csi.
void TerminalKeyDecoder::timed_out(std::vector<uint8_t>& keys) {
  if (state_ == State::escape) keys.push_back(ESC);
  state_ = State::ground;
  utf8_.clear();
}

}  // namespace host
