// Raw key input on the user's terminal.
//
// Only canonical input and echo are turned off: ISIG stays so that Ctrl-C
// still raises SIGINT, and output processing stays so that a line feed still
// returns the carriage. The saved settings are put back by terminal_restore
// at every exit, and while the process is stopped (Ctrl-Z); when it goes on
// in the foreground, terminal_retake sets raw mode again and tells the other
// users of the terminal (a presenter with a mode of its own) to do the same.
#include "host/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

namespace host {

namespace {

std::mutex terminal_mutex;
termios saved_termios{};  // guarded by terminal_mutex, as are the rest
termios raw_termios{};
bool raw_wanted = false;  // raw mode is ours until terminal_restore
bool raw_active = false;  // and is set now
std::vector<std::function<void()>>& retake_hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

}  // namespace

bool terminal_enter_raw() {
  std::lock_guard lock(terminal_mutex);
  if (raw_wanted || !::isatty(STDIN_FILENO)) return false;
  termios t{};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return false;
  saved_termios = t;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return false;
  raw_termios = t;
  raw_wanted = true;
  raw_active = true;
  return true;
}

void terminal_restore() {
  std::lock_guard lock(terminal_mutex);
  raw_wanted = false;
  // A second call (or one after someone else changed the terminal) does nothing.
  if (std::exchange(raw_active, false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void terminal_release_for_stop() {
  std::lock_guard lock(terminal_mutex);
  if (std::exchange(raw_active, false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void terminal_retake() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(terminal_mutex);
    // Continued in the background (bg), the terminal is not ours to set:
    // a write to its settings would stop the process again.
    const bool foreground = ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    if (raw_wanted && foreground && ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_termios) == 0)
      raw_active = true;
    hooks = retake_hooks();
  }
  for (const auto& hook : hooks) hook();
}

void on_terminal_retake(std::function<void()> hook) {
  std::lock_guard lock(terminal_mutex);
  retake_hooks().push_back(std::move(hook));
}

}  // namespace host
