// Raw key input on the user's terminal.
//
// Only canonical input and echo are turned off: ISIG stays so that Ctrl-C
// still raises SIGINT, and output processing stays so that a line feed still
// returns the carriage. The saved settings are put back by terminal_restore,
// which signal handlers call, so it does nothing but tcsetattr.
#include "host/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace host {

namespace {

termios saved_termios{};
std::atomic<bool> raw_active{false};

}  // namespace

bool terminal_enter_raw() {
  if (raw_active.load() || !::isatty(STDIN_FILENO)) return false;
  termios t{};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return false;
  saved_termios = t;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return false;
  raw_active.store(true);
  return true;
}

void terminal_restore() {
  // exchange makes a second call (or a signal during the first) do nothing.
  if (raw_active.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

}  // namespace host
