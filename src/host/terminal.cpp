// The user's terminal.
//
// Raw mode turns off only canonical input and echo: ISIG stays so that Ctrl-C
// and Ctrl-Z still raise their signals, and output processing stays so that a
// line feed still returns the carriage.
//
// The screen is written a piece at a time under one lock, so the restore can
// wait for the piece in flight and then cancel (CAN) whatever sequence it
// left open, say the middle of a sixel image, before its own sequences.
// Everything the restore writes is one fixed string and one tcsetattr, so
// the crash handlers can do the same.
#include "host/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "host/output_file.h"

namespace host {

namespace {

constexpr char TAKE_SCREEN[] = "\033[?1049h\033[?25l\033[0m\033[2J\033[H";
// CAN ends a sequence left open; then colours, cursor, and the primary screen.
constexpr char LEAVE_SCREEN[] = "\030\033[0m\033[?25h\033[?1049l";
constexpr size_t PIECE_BYTES = 1024;
constexpr auto PIECE_WAIT = std::chrono::milliseconds(250);

termios saved_termios{};
std::atomic<bool> raw_active{false};
std::atomic<bool> screen_active{false};
std::mutex output_mutex;  // held while a piece is written

// What a suspend gave back, for the resume.
std::mutex job_mutex;
bool suspended = false;
bool suspended_raw = false;
bool suspended_screen = false;

bool write_all(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void restore_termios() {
  // exchange makes a second call (or a signal during the first) do nothing.
  if (raw_active.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void leave_screen() {
  if (!screen_active.load()) return;
  // A moment for the piece being written, looked at every few milliseconds.
  std::unique_lock lock(output_mutex, std::defer_lock);
  const auto give_up = std::chrono::steady_clock::now() + PIECE_WAIT;
  while (!lock.try_lock() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!lock.owns_lock()) {
    // The terminal takes nothing (stopped output, a hung pane): what is
    // queued for it is dropped, so that the restore gets through.
    ::tcflush(STDOUT_FILENO, TCOFLUSH);
  }
  if (screen_active.exchange(false)) write_all(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
}

extern "C" void crash_handler(int sig) {
  terminal_restore_in_signal();
  ::raise(sig);  // SA_RESETHAND put the default action back
}

extern "C" void ending_signal_handler(int sig) {
  terminal_restore_in_signal();
  remove_temporaries_in_signal(sig);
  ::raise(sig);  // SA_RESETHAND put the default action back
}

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

void terminal_take_screen() {
  std::lock_guard lock(output_mutex);
  if (screen_active.load()) return;
  screen_active.store(true);
  write_all(TAKE_SCREEN, sizeof TAKE_SCREEN - 1);
}

bool terminal_write(const char* bytes, size_t n) {
  while (n > 0) {
    std::lock_guard lock(output_mutex);
    if (!screen_active.load()) return false;
    const size_t piece = std::min(n, PIECE_BYTES);
    if (!write_all(bytes, piece)) return false;
    bytes += piece;
    n -= piece;
  }
  return true;
}

void terminal_restore() {
  leave_screen();
  restore_termios();
}

void terminal_restore_in_signal() {
  if (screen_active.exchange(false)) write_all(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
  restore_termios();
}

void terminal_suspend() {
  std::lock_guard lock(job_mutex);
  if (suspended) return;
  suspended_raw = raw_active.load();
  suspended_screen = screen_active.load();
  suspended = true;
  terminal_restore();
}

bool terminal_resume() {
  std::lock_guard lock(job_mutex);
  if (suspended) {
    suspended = false;
    if (suspended_raw) terminal_enter_raw();
    if (suspended_screen) terminal_take_screen();
  }
  return screen_active.load();
}

void terminal_catch_crashes() {
  struct sigaction action {};
  action.sa_handler = crash_handler;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &action, nullptr);
}

void terminal_catch_ending_signals() {
  struct sigaction action {};
  action.sa_handler = ending_signal_handler;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT})
    ::sigaction(sig, &action, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ::sigaction(sig, &action, nullptr);
}

}  // namespace host
