// Process exit: the test hook, and the real exit in a child process (a death
// test), its status and the order of its steps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "dos/dos.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/timer.h"
#include "pc98/trace.h"
#include "support/playback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExitTest : public testing::Test {
 protected:
  void SetUp() override {
    dyrtest::power_on(pc98::Config{});
    dos::set_exit_hook(dyrtest::dos(), nullptr);
    dos::set_exit_actions(dyrtest::dos(), nullptr);
  }
  void TearDown() override {
    dos::set_exit_hook(dyrtest::dos(), nullptr);
    dos::set_exit_actions(dyrtest::dos(), nullptr);
    // Only the parent gets here: the death tests' children end in exit_process.
    if (const char* dir = getenv(SHARED_DIR_VAR)) {
      fs::remove_all(dir);
      unsetenv(SHARED_DIR_VAR);
    }
  }

  // A directory that the death test's child, which runs this test again from
  // its start in a fresh process, finds as well: it is passed on in the
  // environment. Emptied for each test.
  static fs::path shared_dir() {
    if (getenv(SHARED_DIR_VAR) == nullptr) {
      std::string templ = (fs::temp_directory_path() / "dyr_exit_XXXXXX").string();
      if (mkdtemp(templ.data()) == nullptr) return {};
      setenv(SHARED_DIR_VAR, templ.c_str(), 1);
    }
    fs::path dir = fs::path(getenv(SHARED_DIR_VAR)) /
                   testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    return dir;
  }
  static constexpr const char* SHARED_DIR_VAR = "DYR_TEST_EXIT_DIR";

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(ExitTest, HookReplacesEveryExitStep) {
  bool actions_ran = false;
  dos::set_exit_actions(dyrtest::dos(), [&](int) { actions_ran = true; });
  dos::set_exit_hook(dyrtest::dos(), [](int status) { throw dos::ProcessExit{status}; });
  dyrtest::pb().machine.trace().capture(true);
  try {
    dos::exit_process(dyrtest::dos(), 7);
    ADD_FAILURE() << "exit_process returned";
  } catch (const dos::ProcessExit& e) {
    EXPECT_EQ(e.status, 7);
  }
  EXPECT_THROW(dos::exit_process(dyrtest::dos(), 1),
               dos::ProcessExit);  // not once-only under the hook
  EXPECT_FALSE(actions_ran);
  EXPECT_EQ(dyrtest::pb().machine.trace().captured().find("exit"), std::string::npos);
}

// The timer is stopped before the host's actions run (they may dump video
// memory a completion could still change); the trace's exit line and the
// console's output are written after them, before the end.
TEST_F(ExitTest, RealExitRunsItsStepsInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path dir = shared_dir();
  const fs::path trace = dir / "trace.txt";
  const fs::path out = dir / "stdout.txt";
  EXPECT_EXIT(
      {
        pc98::Config config;
        config.clock = pc98::ClockKind::real;
        dyrtest::power_on(config);
        dos::set_exit_hook(dyrtest::dos(), nullptr);  // the real exit
        auto& m = dyrtest::pb().machine;
        m.trace().open(trace.string());
        std::fflush(stdout);  // what the test runner wrote belongs to the old stdout
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        dos::console_write(dyrtest::dos(), "bye");
        m.timer().start(1000, m.register_far_proc([](pc98::Regs&) {}));
        dos::set_exit_actions(dyrtest::dos(), [](int status) {
          std::fprintf(stderr, "actions %d, timer %s\n", status,
                       dyrtest::pb().machine.timer().running() ? "running" : "stopped");
        });
        dos::exit_process(dyrtest::dos(), 3);
      },
      testing::ExitedWithCode(3), "actions 3, timer stopped");
  EXPECT_NE(slurp(trace).find("exit 3"), std::string::npos) << slurp(trace);
  EXPECT_EQ(slurp(out), "bye");
}

// A second exit, from another thread while the first one's actions run, waits
// for the first one's end; one from inside the actions themselves must not
// wait for itself. Either way the first status stands.
TEST_F(ExitTest, OnlyTheFirstExitCounts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dos::set_exit_actions(dyrtest::dos(), [](int) {
          std::thread([] { dos::exit_process(dyrtest::dos(), 9); }).detach();
          std::this_thread::sleep_for(200ms);
          std::fprintf(stderr, "first actions finished\n");
        });
        dos::exit_process(dyrtest::dos(), 3);
      },
      testing::ExitedWithCode(3), "first actions finished");
  EXPECT_EXIT(
      {
        dos::set_exit_actions(dyrtest::dos(), [](int) { dos::exit_process(dyrtest::dos(), 9); });
        dos::exit_process(dyrtest::dos(), 4);
      },
      testing::ExitedWithCode(4), "");
}

// The host ends the process from its own thread (a signal, a closed window)
// while the player thread waits for a key: the wait is woken before the
// host's actions run.
TEST_F(ExitTest, ExitFromAnotherThreadWakesAKeyWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<bool> woke{false};
        dyrtest::pb().machine.keyboard().set_window_source(true);
        dos::set_exit_actions(dyrtest::dos(), [](int) {
          for (int i = 0; i < 300 && !woke.load(); ++i) std::this_thread::sleep_for(10ms);
          std::fprintf(stderr, woke.load() ? "reader woke\n" : "reader still waiting\n");
        });
        std::thread([] {
          std::this_thread::sleep_for(50ms);
          dos::exit_process(dyrtest::dos(), 128 + 15);
        }).detach();
        dyrtest::pb().machine.keyboard().read_key();
        woke.store(true);
        for (;;) std::this_thread::sleep_for(1h);
      },
      testing::ExitedWithCode(143), "reader woke");
}

}  // namespace
