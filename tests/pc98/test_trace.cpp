// The hardware trace: the line of each event with the machine clock in
// front, file and capture output, and whole lines from several threads.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "machine_fixture.h"
#include "pc98/timer.h"
#include "support/playback.h"

namespace pc98 {
namespace {

using namespace testing_support;

// The tests rely on fresh leaving the trace capturing, since the first one never turns it on, and
// the clock at 0.
class TraceTest : public testing::Test {
 protected:
  void SetUp() override { fresh(config_of(MachineKind::standard)); }
};

TEST_F(TraceTest, EveryEventHasItsLineAfterTheClock) {
  Trace& t = dyrtest::machine().trace();
  dyrtest::machine().timer().advance_to_ms(1234);
  t.out(0x00A8, 0x05);
  const uint8_t bytes[3] = {0x01, 0xAB, 0x00};
  t.block(bytes, 3);
  t.poke(FarPtr{0xC000, 0xFF81}, 0x0F);
  t.expire();
  t.key(0x1B);
  t.exit(1);
  // The values stand for AX, BX, CX, DX, SI, DI, DS, ES and the flags, in that order; the expected
  // line has no flags.
  Regs r{0x4000, 0x0001, 0xC000, 0xFFFF, 0x0010, 0xFFF8, 0x0800, 0x1234, FLAG_IF};
  t.interrupt(0x18, r);
  EXPECT_EQ(t.captured(),
            "1234 out 00A8 05\n"
            "1234 block 01 AB 00\n"
            "1234 poke C000:FF81 0F\n"
            "1234 expire\n"
            "1234 key 1B\n"
            "1234 exit 1\n"
            "1234 int 18 AX=4000 BX=0001 CX=C000 DX=FFFF SI=0010 DI=FFF8 DS=0800 ES=1234\n");
}

TEST_F(TraceTest, NothingIsKeptWhileDisabled) {
  Trace& t = dyrtest::machine().trace();
  t.capture(false);
  EXPECT_FALSE(t.enabled());
  // With the trace on this would leave a line, as out8 does in the file test; the empty capture
  // shows it was dropped, not held back.
  dyrtest::machine().out8(0xA8, 1);
  t.capture(true);
  EXPECT_TRUE(t.enabled());
  EXPECT_EQ(t.captured(), "");
}

TEST_F(TraceTest, WritesAFile) {
  // The process id keeps test processes running at once off each other's file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pc98_trace_" + std::to_string(::getpid()));
  Trace& t = dyrtest::machine().trace();
  t.capture(false);
  ASSERT_TRUE(t.open(path.string()));
  dyrtest::machine().out8(0x6A, 0x01);
  t.exit(0);
  // Buffered lines must reach the file before a second stream reads it.
  t.flush();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0 out 006A 01\n0 exit 0\n");
  std::filesystem::remove(path);
  EXPECT_FALSE(t.open("/nonexistent-directory/trace.txt"));
}

// Lines from several threads never mix.
TEST_F(TraceTest, LinesFromThreadsStayWhole) {
  Trace& t = dyrtest::machine().trace();
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    // k is taken by value because the loop changes it while the threads run.
    threads.emplace_back([&t, k] {
      for (int i = 0; i < 200; ++i) t.key(static_cast<uint8_t>(k));
    });
  }
  for (std::thread& th : threads) th.join();
  std::istringstream in(t.captured());
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    // With k from 0 to 3 and the clock at 0 every whole line has 8 characters, so a torn or joined
    // line fails here.
    ASSERT_EQ(line.size(), 8u) << line;  // "0 key 0K"
    ASSERT_EQ(line.substr(0, 7), "0 key 0");
  }
  EXPECT_EQ(lines, 800);
}

}  // namespace
}  // namespace pc98
