// Raw mode on a terminal, tried on a pseudo-terminal put in place of standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "host/terminal.h"

namespace host {
namespace {

// A pseudo-terminal in place of standard descriptor fd, until give_back (or
// the end of its scope, so that a failed assertion gives it back too).
struct PtyInPlaceOf {
  explicit PtyInPlaceOf(int standard_fd) : fd(standard_fd) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    saved = ::dup(fd);
    ok = saved >= 0 && ::dup2(slave, fd) == fd;
  }
  ~PtyInPlaceOf() {
    give_back();
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  PtyInPlaceOf(const PtyInPlaceOf&) = delete;
  PtyInPlaceOf& operator=(const PtyInPlaceOf&) = delete;
  void give_back() {
    if (saved < 0) return;
    ::dup2(saved, fd);
    ::close(saved);
    saved = -1;
  }

  int fd;
  int master = -1, slave = -1, saved = -1;
  bool ok = false;
};

TEST(Terminal, RawModeAndRestore) {
  PtyInPlaceOf pty(STDIN_FILENO);
  ASSERT_TRUE(pty.ok);

  termios before{};
  ASSERT_EQ(::tcgetattr(STDIN_FILENO, &before), 0);
  EXPECT_TRUE(terminal_enter_raw());
  termios raw{};
  ASSERT_EQ(::tcgetattr(STDIN_FILENO, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(raw.c_lflag & ISIG, before.c_lflag & ISIG);  // Ctrl-C still interrupts
  EXPECT_EQ(raw.c_oflag, before.c_oflag);                // output processing kept
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);

  terminal_restore();
  termios after{};
  ASSERT_EQ(::tcgetattr(STDIN_FILENO, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);

  // A second restore changes nothing, even after someone else changed the terminal.
  termios other = after;
  other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(STDIN_FILENO, TCSANOW, &other), 0);
  terminal_restore();
  ASSERT_EQ(::tcgetattr(STDIN_FILENO, &after), 0);
  EXPECT_EQ(after.c_lflag & ECHO, 0u);
}

// The bytes a pseudo-terminal put in place of standard output has received.
std::string drain(int master) {
  std::string out;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 50) > 0) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The screen is taken with the alternate screen and a hidden cursor; the
// restore cancels a sequence left open (CAN), resets the colours, shows the
// cursor and leaves the alternate screen, once; nothing is written after it.
// A suspend gives it back the same way and the resume takes it again.
TEST(Terminal, ScreenTakenAndGivenBack) {
  PtyInPlaceOf pty(STDOUT_FILENO);
  ASSERT_TRUE(pty.ok);
  const int master = pty.master;
  termios raw_output{};
  ASSERT_EQ(::tcgetattr(pty.slave, &raw_output), 0);
  raw_output.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &raw_output), 0);

  const std::string take = "\033[?1049h\033[?25l\033[0m\033[2J\033[H";
  const std::string leave = "\030\033[0m\033[?25h\033[?1049l";
  terminal_take_screen();
  EXPECT_TRUE(terminal_write("\033Pq#0", 5));  // a sixel image cut short
  terminal_restore();
  terminal_restore();
  EXPECT_FALSE(terminal_write("late", 4));
  const std::string first = drain(master);

  terminal_take_screen();
  terminal_suspend();
  EXPECT_FALSE(terminal_write("stopped", 7));
  EXPECT_TRUE(terminal_resume());
  EXPECT_TRUE(terminal_write("again", 5));
  terminal_restore();
  EXPECT_FALSE(terminal_resume());  // nothing was suspended: nothing is taken
  const std::string second = drain(master);

  pty.give_back();
  EXPECT_EQ(first, take + "\033Pq#0" + leave);
  EXPECT_EQ(second, take + leave + take + "again" + leave);
}

TEST(Terminal, NotATerminal) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const int saved_stdin = ::dup(STDIN_FILENO);
  ::dup2(p[0], STDIN_FILENO);
  EXPECT_FALSE(terminal_enter_raw());
  terminal_restore();  // harmless
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace host
