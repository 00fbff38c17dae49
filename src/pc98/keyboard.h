// The keyboard buffer. Keys come from standard input (raw mode without echo on
// a terminal, bytes from a pipe or file), from a script of timed keys and from
// the window. Every key handed to the program is traced as "key KK".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc98/machine.h"

namespace pc98 {

struct ScriptKey {
  uint64_t time_ms = 0;  // on the machine clock
  uint8_t key = 0;
};

// Parses "TIME:KEY,TIME:KEY": KEY is one character, esc, space, enter or xNN.
// Returns false with a message in error for anything else.
bool parse_key_script(const std::string& text, std::vector<ScriptKey>& keys, std::string& error);

class Keyboard {
 public:
  explicit Keyboard(Machine& machine);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Standard input as a key source. The fd is read directly by key_waiting
  // (a poll with no wait), so keys in a file given as standard input are
  // waiting from the first key point on. On a terminal the caller has put it
  // into raw mode. fd -1: no such source.
  void attach_stdin(int fd);
  void set_script(std::vector<ScriptKey> keys);
  // The window is a source while it is open.
  void set_window_source(bool open);
  // A key from the window (any thread).
  void push(uint8_t key);

  // Whether a key can be read at once; consumes nothing.
  bool key_waiting();
  // Blocks until a key can be read and takes it. When every source has ended
  // (end of the pipe, script done, no window) it returns ESC (1Bh).
  uint8_t read_key();

  // Wakes a blocked read_key (shutdown); it then returns ESC.
  void interrupt();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc98
