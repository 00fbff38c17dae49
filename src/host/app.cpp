// dyrload: the host options, the simulated machine, the player on its own
// thread like the machine's processor, the presenter on the main thread, and
// one way out for every end (dos::exit_process).
#include "host/app.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "host/dumps.h"
#include "host/options.h"
#include "host/terminal.h"
#include "host/window.h"
#include "pc98/ems.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/trace.h"
#include "player/driver.h"

namespace host {

namespace {

constexpr int EXIT_USAGE = 2;

int usage_error(const std::string& message) {
  std::fprintf(stderr, "dyrload: %s\nTry 'dyrload --help' for more information.\n",
               message.c_str());
  return EXIT_USAGE;
}

// What the process does on its way out, whatever ends it.
struct ExitPlan {
  std::string dump_state;
  std::string dump_screen;
};
ExitPlan exit_plan;

void exit_actions(int /*status*/) {
  terminal_restore();
  pc98::Machine& m = pc98::machine();
  std::string error;
  if (!exit_plan.dump_state.empty() && !write_state_dump(m, exit_plan.dump_state, error)) {
    std::fprintf(stderr, "dyrload: %s\n", error.c_str());
  }
  if (!exit_plan.dump_screen.empty() && !write_screen_png(m, exit_plan.dump_screen, error)) {
    std::fprintf(stderr, "dyrload: %s\n", error.c_str());
  }
}

// Signals are taken by one thread with sigwait, so the exit runs as ordinary
// code (not in a signal handler) and no other thread is interrupted.
void block_exit_signals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void signal_thread(sigset_t set) {
  int sig = 0;
  if (sigwait(&set, &sig) == 0) dos::exit_process(128 + sig);
}

}  // namespace

int dyrload_main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!parse_host_options(argc, argv, options, error)) return usage_error(error);
  if (options.help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(version_text().c_str(), stdout);
    return 0;
  }

  bool use_window = false;
  if (options.display == DisplayChoice::window) {
    if (!window_display_reachable()) {
      return usage_error(
          "--display=window: no display is reachable (DISPLAY and WAYLAND_DISPLAY unset, or the "
          "video system cannot start); use --display=none to play headless");
    }
    use_window = true;
  } else if (options.display == DisplayChoice::automatic) {
    use_window = window_display_reachable();
  }

  sigset_t exit_signals;
  block_exit_signals(exit_signals);

  pc98::power_on(options.machine);
  dos::reset();
  dos::set_warnings_quiet(options.quiet);
  pc98::Machine& machine = pc98::machine();
  if (!options.trace.empty() && !machine.trace().open(options.trace)) {
    return usage_error("cannot write the trace file " + options.trace);
  }

  dos::console_set_mode(options.console.value_or(isatty(STDOUT_FILENO) ? dos::ConsoleMode::terminal
                                                                       : dos::ConsoleMode::raw));
  exit_plan = ExitPlan{options.dump_state, options.dump_screen};
  dos::set_exit_actions(exit_actions);

  // Keys: standard input (raw on a terminal), the script, the window.
  if (isatty(STDIN_FILENO)) terminal_enter_raw();
  machine.keyboard().attach_stdin(STDIN_FILENO);
  machine.keyboard().set_script(options.keys);
  if (use_window) {
    machine.keyboard().set_window_source(true);
    // From the moment the header is accepted, the playback belongs to the
    // window: nothing more reaches the terminal.
    dos::console_suppress_stdout_when(&dyr::playback_phase);
  }

  std::thread(signal_thread, exit_signals).detach();

  // The player runs on its own thread, like the machine's processor.
  std::vector<std::string> dos_arguments = options.dos_arguments;
  std::thread player([dos_arguments]() mutable {
    std::vector<char*> argv_dos;
    for (std::string& a : dos_arguments) argv_dos.push_back(a.data());
    argv_dos.push_back(nullptr);
    const int count = static_cast<int>(dos_arguments.size());
    const int status =
        dyr::run_playback(static_cast<int16_t>(count > 32767 ? 32767 : count), argv_dos.data());
    dos::exit_process(status);
  });

  if (use_window) {
    // The window opens only once the header has been accepted, so that the
    // early ends (usage, open failure, version message) never flash one.
    // Every other end of start-up ends the process, this wait with it.
    dyr::playback_phase.wait(dyr::PHASE_STARTUP);
    WindowSettings settings;
    settings.scale = options.scale;
    settings.aspect = options.aspect;
    settings.fullscreen = options.fullscreen;
    settings.file_name = options.dos_arguments.size() > 1 ? options.dos_arguments[1] : "";
    if (!run_window(settings, machine, error)) {
      std::fprintf(stderr, "dyrload: cannot open the window: %s\n", error.c_str());
      dos::exit_process(1);
    }
  }
  player.join();
  return 0;  // not reached: the player thread ends the process
}

}  // namespace host
