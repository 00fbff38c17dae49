// Raw mode on a terminal, tried on a pseudo-terminal put in place of standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "host/terminal.h"

namespace host {
namespace {

TEST(Terminal, RawModeAndRestore) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const int saved_stdin = ::dup(STDIN_FILENO);
  ASSERT_EQ(::dup2(slave, STDIN_FILENO), STDIN_FILENO);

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

  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ::close(slave);
  ::close(master);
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
