// Process exit. Any thread may end the process (the player on a quit key, the
// host on a closed window or a signal); the first one runs the exit steps and
// ends it, every later one waits for that end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "dos/dos.h"
#include "pc98/keyboard.h"
#include "pc98/timer.h"
#include "pc98/trace.h"

namespace dos {

namespace {

std::mutex hooks_mutex;
std::function<void(int&)> exit_actions;  // guarded by hooks_mutex
std::function<void(int)> exit_hook;      // guarded by hooks_mutex

std::atomic<bool> exiting{false};
std::atomic<std::thread::id> exiting_thread{};
int first_status = 0;  // written before exiting_thread is published

[[noreturn]] void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void set_exit_actions(std::function<void(int& status)> actions) {
  std::lock_guard lock(hooks_mutex);
  exit_actions = std::move(actions);
}

void set_exit_hook(std::function<void(int status)> hook) {
  std::lock_guard lock(hooks_mutex);
  exit_hook = std::move(hook);
}

bool exit_in_progress() {
  return exiting.load();
}

void exit_process(int status) {
  std::function<void(int)> hook;
  {
    std::lock_guard lock(hooks_mutex);
    hook = exit_hook;
  }
  if (hook) hook(status);  // throws ProcessExit; one that returns falls through to the real exit

  if (exiting.exchange(true)) {
    // An exit step that ends the process again (an exit action that fails)
    // must not wait for itself: the first status stands.
    if (exiting_thread.load() == std::this_thread::get_id()) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(first_status);
    }
    wait_for_the_end();
  }
  first_status = status;
  exiting_thread.store(std::this_thread::get_id());

  if (pc98::powered_on()) {
    pc98::machine().timer().stop();  // waits for a completion that is running
    pc98::machine().keyboard().interrupt();
  }
  std::function<void(int&)> actions;
  {
    std::lock_guard lock(hooks_mutex);
    actions = exit_actions;
  }
  if (actions) {
    try {
      actions(status);
      first_status = status;
    } catch (...) {
      // The process ends all the same.
    }
  }
  if (pc98::powered_on()) {
    pc98::machine().trace().exit(status);
    pc98::machine().trace().flush();
  }
  console_flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace dos
