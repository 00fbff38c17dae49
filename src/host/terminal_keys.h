// Keys typed in the terminal, as the bytes the PC-98 keyboard gives the
// program: the same keys the window gives (see keymap.h), read from the
// byte stream a terminal sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class TerminalKeyDecoder {
 public:
  // How long a lone ESC waits for the rest of an escape sequence before it
  // counts as the Esc key.
  static constexpr int ESC_TIMEOUT_MS = 50;

  // Takes bytes read from the terminal and appends the keys they make.
  // Printable ASCII is itself; Return (CR or LF) 0Dh, Backspace (DEL or BS)
  // 08h, Tab 09h, Delete (ESC [3~) 7Fh, the cursor keys (ESC [A or ESC OA
  // and the rest) up 0Bh, down 0Ah, right 0Ch, left 08h; half-width katakana
  // in UTF-8 A1h..DFh. Other control codes, other sequences, Alt with a key
  // (ESC and the key) and the terminal's own strings give nothing.
  void feed(const uint8_t* bytes, size_t n, std::vector<uint8_t>& keys);
  // Whether an ESC or an unfinished sequence waits for more.
  bool waiting() const { return state_ != State::ground || !utf8_.empty(); }
  // Nothing more came within ESC_TIMEOUT_MS: a lone ESC is the Esc key, an
  // unfinished sequence is dropped.
  void timed_out(std::vector<uint8_t>& keys);

 private:
  enum class State : uint8_t { ground, escape, csi, ss3, string, string_escape };
  void ground(uint8_t b, std::vector<uint8_t>& keys);
  void csi_final(uint8_t final_byte, std::vector<uint8_t>& keys);

  State state_ = State::ground;
  std::string params_;  // of the CSI sequence being read
  std::string utf8_;    // a UTF-8 character being read
  size_t utf8_length_ = 0;
};

}  // namespace host
