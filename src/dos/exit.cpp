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
#include "dos/internal.h"
#include "pc98/keyboard.h"
#include "pc98/timer.h"
#include "pc98/trace.h"

namespace dos {

struct ExitState {
  std::mutex hooks_mutex;
  std::function<void(int&)> exit_actions;  // guarded by hooks_mutex
  std::function<void(int)> exit_hook;      // guarded by hooks_mutex

  std::atomic<bool> exiting{false};
  std::atomic<std::thread::id> exiting_thread{};
  int first_status = 0;  // written before exiting_thread is published
};

std::shared_ptr<ExitState> make_exit_state() {
  return std::make_shared<ExitState>();
}

namespace {

[[noreturn]] void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void set_exit_actions(Dos& dos, std::function<void(int& status)> actions) {
  ExitState& e = *dos.state().exit;
  std::lock_guard lock(e.hooks_mutex);
  e.exit_actions = std::move(actions);
}

void set_exit_hook(Dos& dos, std::function<void(int status)> hook) {
  ExitState& e = *dos.state().exit;
  std::lock_guard lock(e.hooks_mutex);
  e.exit_hook = std::move(hook);
}

bool exit_in_progress(Dos& dos) {
  return dos.state().exit->exiting.load();
}

void exit_process(Dos& dos, int status) {
  ExitState& e = *dos.state().exit;
  pc98::Machine& machine = dos.machine();
  std::function<void(int)> hook;
  {
    std::lock_guard lock(e.hooks_mutex);
    hook = e.exit_hook;
  }
  if (hook) hook(status);  // throws ProcessExit; one that returns falls through to the real exit

  if (e.exiting.exchange(true)) {
    // An exit step that ends the process again (an exit action that fails)
    // must not wait for itself: the first status stands.
    if (e.exiting_thread.load() == std::this_thread::get_id()) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(e.first_status);
    }
    wait_for_the_end();
  }
  e.first_status = status;
  e.exiting_thread.store(std::this_thread::get_id());

  machine.timer().stop();  // waits for a completion that is running
  machine.keyboard().interrupt();
  std::function<void(int&)> actions;
  {
    std::lock_guard lock(e.hooks_mutex);
    actions = e.exit_actions;
  }
  if (actions) {
    try {
      actions(status);
      e.first_status = status;
    } catch (...) {
      // The process ends all the same.
    }
  }
  machine.trace().exit(status);
  machine.trace().flush();
  console_flush(dos);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace dos
