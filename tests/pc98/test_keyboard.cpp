// The keyboard buffer: its sources, the end of input, script timing on the
// virtual clock, and the key script syntax.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/timer.h"
#include "pc98/trace.h"
#include "support/playback.h"

namespace pc98 {
namespace {

class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    dyrtest::power_on(Config{});  // virtual clock
    dyrtest::machine().trace().capture(true);
  }
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
  }
  Keyboard& kb() { return dyrtest::machine().keyboard(); }

  // A pipe holding bytes; the write end is closed unless keep_open.
  int pipe_with(const std::string& bytes, bool keep_open = false) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    EXPECT_EQ(::write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    fds_.push_back(p[0]);
    if (keep_open) {
      fds_.push_back(p[1]);
      write_end_ = p[1];
    } else {
      ::close(p[1]);
    }
    return p[0];
  }

  std::vector<int> fds_;
  int write_end_ = -1;
};

TEST_F(KeyboardTest, NoSourceGivesEsc) {
  EXPECT_FALSE(kb().key_waiting());
  EXPECT_EQ(kb().read_key(), 0x1B);
  EXPECT_NE(dyrtest::machine().trace().captured().find("key 1B"), std::string::npos);
}

// Keys in a pipe or file are waiting at the first look, with nobody having
// read them before; looking consumes nothing; the end of input reads as ESC.
TEST_F(KeyboardTest, StdinFromPipeAndFile) {
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "pipe");
    dyrtest::power_on(Config{});
    dyrtest::machine().trace().capture(true);
    int fd = -1;
    if (from_file) {
      std::FILE* f = std::tmpfile();
      ASSERT_NE(f, nullptr);
      std::fputs("ab", f);
      std::fflush(f);
      fd = ::dup(::fileno(f));
      std::fclose(f);
      ::lseek(fd, 0, SEEK_SET);
      fds_.push_back(fd);
    } else {
      fd = pipe_with("ab");
    }
    kb().attach_stdin(fd);
    EXPECT_TRUE(kb().key_waiting());
    EXPECT_TRUE(kb().key_waiting());
    EXPECT_EQ(kb().read_key(), 'a');
    EXPECT_TRUE(kb().key_waiting());
    EXPECT_EQ(kb().read_key(), 'b');
    EXPECT_FALSE(kb().key_waiting());
    EXPECT_EQ(kb().read_key(), 0x1B);
    EXPECT_EQ(kb().read_key(), 0x1B);
    const std::string trace = dyrtest::machine().trace().captured();
    EXPECT_NE(trace.find("key 61"), std::string::npos);
    EXPECT_NE(trace.find("key 62"), std::string::npos);
  }
}

TEST_F(KeyboardTest, ScriptKeysComeOnTheMachineClock) {
  kb().set_script({{300, 'y'}, {100, 'x'}});
  EXPECT_FALSE(kb().key_waiting());
  dyrtest::machine().timer().advance_to_ms(99);
  EXPECT_FALSE(kb().key_waiting());
  dyrtest::machine().timer().advance_to_ms(100);
  EXPECT_TRUE(kb().key_waiting());
  EXPECT_EQ(kb().read_key(), 'x');
  EXPECT_FALSE(kb().key_waiting());
  // A blocking read with only the script left lets the clock run to its key.
  EXPECT_EQ(kb().read_key(), 'y');
  EXPECT_GE(dyrtest::machine().timer().now_ms(), 300u);
  EXPECT_EQ(kb().read_key(), 0x1B);
}

TEST_F(KeyboardTest, EscOnlyOnceEverySourceHasEnded) {
  kb().attach_stdin(pipe_with("s"));
  kb().set_script({{500, 'k'}});
  kb().push('w');
  EXPECT_EQ(kb().read_key(), 'w');
  EXPECT_EQ(kb().read_key(), 's');
  EXPECT_EQ(kb().read_key(), 'k');  // standard input has ended, the script has not
  EXPECT_EQ(kb().read_key(), 0x1B);
}

TEST_F(KeyboardTest, BlockedReadWakesForWindowAndStdin) {
  kb().set_window_source(true);
  std::thread pusher([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dyrtest::machine().keyboard().push('k');
  });
  EXPECT_EQ(kb().read_key(), 'k');
  pusher.join();

  // A pipe that stays open: the read waits in poll until a byte arrives.
  kb().attach_stdin(pipe_with("", true));
  std::thread writer([fd = write_end_] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(fd, "z", 1), 1);
  });
  EXPECT_EQ(kb().read_key(), 'z');
  writer.join();

  // Closing the window and the pipe ends every source.
  ::close(write_end_);
  fds_.pop_back();
  std::thread closer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dyrtest::machine().keyboard().set_window_source(false);
  });
  EXPECT_EQ(kb().read_key(), 0x1B);
  closer.join();
}

TEST_F(KeyboardTest, InterruptEndsABlockedRead) {
  kb().set_window_source(true);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dyrtest::machine().keyboard().interrupt();
  });
  EXPECT_EQ(kb().read_key(), 0x1B);
  stopper.join();
}

TEST(KeyScript, Parses) {
  std::vector<ScriptKey> keys;
  std::string error;
  ASSERT_TRUE(
      parse_key_script("0:a,150:esc,200:space,250:enter,300:x41,310:x7F,320::", keys, error))
      << error;
  const std::vector<std::pair<uint64_t, uint8_t>> want = {
      {0, 'a'}, {150, 0x1B}, {200, 0x20}, {250, 0x0D}, {300, 0x41}, {310, 0x7F}, {320, ':'}};
  ASSERT_EQ(keys.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(keys[i].time_ms, want[i].first);
    EXPECT_EQ(keys[i].key, want[i].second);
  }
}

TEST(KeyScript, ErrorsNameTheBadItem) {
  for (const char* bad :
       {"", "abc", "10:", "10:escape", "x:a", "10:xZZ", "-5:a", "10:a,,20:b", "10:ab"}) {
    SCOPED_TRACE(bad);
    std::vector<ScriptKey> keys;
    std::string error;
    EXPECT_FALSE(parse_key_script(bad, keys, error));
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(error.empty());
  }
  std::vector<ScriptKey> keys;
  std::string error;
  EXPECT_FALSE(parse_key_script("10:a,20:bogus,30:c", keys, error));
  EXPECT_NE(error.find("20:bogus"), std::string::npos) << error;
}

}  // namespace
}  // namespace pc98
