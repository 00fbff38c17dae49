// dyrload: the host options, the simulated machine, the player on its own
// thread like the machine's processor, the presenter on the main thread, and
// one way out for every end (dos::exit_process).
#include "host/app.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "host/dumps.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/printable.h"
#include "host/terminal.h"
#include "host/terminal_view.h"
#include "host/window.h"
#include "pc98/ems.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/trace.h"
#include "player/driver.h"
#include "player/options.h"
#include "state/records.h"

namespace host {

namespace {

constexpr int EXIT_USAGE = 2;

int usage_error(const std::string& message) {
  // The message may name an output path, which may hold anything.
  std::fprintf(stderr, "dyrload: %s\nTry 'dyrload --help' for more information.\n",
               printable(message).c_str());
  return EXIT_USAGE;
}

// What the process does on its way out, whatever ends it. An output that
// cannot be written is reported, and makes a normal end (status 0) end with
// status 1; any other status stands.
struct ExitPlan {
  std::string dump_state;
  std::string dump_screen;
  bool say_headless = false;  // nothing was shown, and the user did not ask for that
};
// The process's one playback, with what its way out writes.
struct Run {
  explicit Run(const pc98::Config& config) : pb(config) {}
  dyr::Playback pb;
  ExitPlan exit_plan;
  OutputFile trace_output;  // the trace, streamed into it during playback
};

void exit_actions(Run& run, int& status) {
  const ExitPlan& exit_plan = run.exit_plan;
  OutputFile& trace_output = run.trace_output;
  dos::Dos& dos = run.pb.dos;
  terminal_restore();
  // The console's last line is ended before anything more is said on the
  // terminal (the exit path flushes it again, which then does nothing).
  dos::console_flush(dos);
  dos::warnings_hold(dos, false);
  if (exit_plan.say_headless && run.pb.playback_phase.load() != dyr::PHASE_STARTUP) {
    std::fputs("dyrload: played headless: no display and no terminal\n", stderr);
  }
  pc98::Machine& m = run.pb.machine;
  std::string error;
  bool failed = false;
  const auto report = [&](bool ok) {
    if (ok) return;
    dos::console_start_own_line(dos);
    std::fprintf(stderr, "dyrload: %s\n", printable(error).c_str());
    failed = true;
  };
  if (!exit_plan.dump_state.empty()) report(write_state_dump(m, exit_plan.dump_state, error));
  if (!exit_plan.dump_screen.empty()) report(write_screen_png(m, exit_plan.dump_screen, error));
  dos::console_flush(dos);
  if (const int err = dos::console_write_error(dos); err != 0) {
    error = std::string("standard output: cannot be written (") + std::strerror(err) + ")";
    report(false);
  }
  if (failed && status == 0) status = 1;
  if (trace_output.is_open()) {
    m.trace().exit(status);
    if (const int err = m.trace().detach(); err != 0) {
      error = trace_output.path() + ": cannot be written (" + std::strerror(err) + ")";
      trace_output.discard();
      report(false);
    } else {
      report(trace_output.commit(error));
    }
    if (failed && status == 0) status = 1;
  }
}

// Signals are taken by one thread with sigwait, so the exit runs as ordinary
// code (not in a signal handler) and no other thread is interrupted. Ctrl-Z
// gives the terminal back before the process stops, and the continue takes
// it again; a resize fits the terminal's picture again. SIGPIPE ends the
// process as SIGINT does; a broken pipe met by a write comes as that write's
// error instead (see the console), since the signal stays blocked.
//
// SIGUSR1 and SIGUSR2 end the process too, but are caught by a handler
// rather than blocked: blocked in every thread, they were seen to upset the
// window's close (X errors on its wake-up connection that end the process
// without its dumps). The handler hands the signal to the signal thread as a
// queued SIGTERM that carries its number.
constexpr int SIGNAL_HANDED_ON = SIGTERM;

extern "C" void hand_on_user_signal(int sig) {
  sigval value{};
  value.sival_int = sig;
  ::sigqueue(::getpid(), SIGNAL_HANDED_ON, value);
}

void catch_user_signals() {
  struct sigaction action {};
  action.sa_handler = hand_on_user_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGUSR1, SIGUSR2}) ::sigaction(sig, &action, nullptr);
}

void block_host_signals(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT, SIGWINCH}) {
    sigaddset(&set, sig);
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void signal_thread(sigset_t set, dos::Dos& dos) {
  for (;;) {
    siginfo_t info{};
    int sig = ::sigwaitinfo(&set, &info);
    if (sig < 0) continue;
    if (sig == SIGNAL_HANDED_ON && info.si_code == SI_QUEUE && info.si_pid == ::getpid())
      sig = info.si_value.sival_int;
    switch (sig) {
      case SIGTSTP: {
        // The terminal is given back even if the shell has taken it already
        // (it saw another process of the job stop first): SIGTTOU is held
        // meanwhile, or the restore itself would stop the process. Then the
        // process is stopped by the signal itself (its default action,
        // unblocked on this thread for the moment), so the shell sees the
        // usual stop.
        sigset_t tty_output;
        sigemptyset(&tty_output);
        sigaddset(&tty_output, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &tty_output, nullptr);
        terminal_suspend();
        pthread_sigmask(SIG_UNBLOCK, &tty_output, nullptr);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        ::raise(SIGTSTP);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        break;  // the SIGCONT that follows takes the terminal back
      }
      case SIGCONT:
        if (terminal_resume()) terminal_view_refit();
        break;
      case SIGWINCH:
        terminal_view_refit();
        break;
      default:
        dos::exit_process(dos, 128 + sig);
    }
  }
}

// Checks the outputs before playback: none may be the animation file or
// another output, and each must be possible to create. "" when all is well.
std::string check_outputs(const HostOptions& options) {
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--dump-state", &options.dump_state},
      {"--dump-screen", &options.dump_screen},
      {"--trace", &options.trace}};
  std::vector<std::string> inputs;
  if (options.dos_arguments.size() > 1) {
    inputs.push_back(
        dos::resolve_name(dyr::make_animation_path(options.dos_arguments[1].c_str()).c_str()));
  }
  std::vector<std::string> seen;
  for (const auto& [option, path] : outputs) {
    if (path->empty()) continue;
    const std::string name = std::string(option) + "=" + *path;
    if (const std::string clash = output_is_an_input(*path, inputs); !clash.empty())
      return name + ": the output is the animation file; choose another name";
    for (const std::string& other : seen)
      if (other == *path || same_file(other, *path))
        return name + ": another output already writes to that file";
    seen.push_back(*path);
    std::string error;
    if (!output_can_be_created(*path, error)) return std::string(option) + ": " + error;
  }
  return "";
}

// Whether everything printed on standard output got there; says why not.
bool stdout_written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "dyrload: standard output: cannot be written (%s)\n", std::strerror(errno));
  return false;
}

enum class Presenter : uint8_t { window, terminal, none };

// An option that changes nothing where the picture is shown is said so.
void note_options_of_no_use(const HostOptions& options, Presenter presenter) {
  const Shown shown = presenter == Presenter::window     ? Shown::window
                      : presenter == Presenter::terminal ? Shown::terminal
                                                         : Shown::nowhere;
  const char* where = presenter == Presenter::window     ? "in the window"
                      : presenter == Presenter::terminal ? "in the terminal"
                                                         : "when nothing is shown";
  for (const std::string& name : options_of_no_use(options, shown))
    std::fprintf(stderr, "dyrload: note: %s has no use %s\n", name.c_str(), where);
}

// The window when a display is reachable, else the terminal when standard
// input and output are one, else nothing. False, with a usage error's
// message, when the presenter asked for cannot be had.
bool choose_presenter(const HostOptions& options, Presenter& presenter, std::string& error) {
  const bool on_terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  presenter = Presenter::none;
  switch (options.display) {
    case DisplayChoice::window:
      if (std::string why; !window_display_reachable(why)) {
        if (why.empty())
          why = "DISPLAY and WAYLAND_DISPLAY unset, or the video system cannot start";
        error = "--display=window: no display is reachable (" + why +
                "); use --display=terminal or --display=none";
        return false;
      }
      presenter = Presenter::window;
      break;
    case DisplayChoice::terminal:
      if (!isatty(STDOUT_FILENO)) {
        error =
            "--display=terminal: standard output is not a terminal; use --display=none to play "
            "headless";
        return false;
      }
      presenter = Presenter::terminal;
      break;
    case DisplayChoice::automatic: {
      // A terminal option asks for the terminal. A window that cannot be
      // had (no display, SDL not installed) is passed over for the next
      // presenter.
      std::string why;
      presenter = terminal_options_given(options) && isatty(STDOUT_FILENO) ? Presenter::terminal
                  : window_display_reachable(why)                          ? Presenter::window
                  : on_terminal                                            ? Presenter::terminal
                                                                           : Presenter::none;
      break;
    }
    case DisplayChoice::none:
      break;
  }
  return true;
}

// The signals the host takes itself, and those that end it with the terminal
// given back; the set the signal thread waits for.
void take_signals(sigset_t& host_signals) {
  block_host_signals(host_signals);
  catch_user_signals();
  terminal_catch_crashes();
  terminal_catch_ending_signals();
  // Past a file-size limit a write fails with EFBIG and is reported like any
  // other failed output, instead of the signal ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
}

// The process's playback, its console, trace and way out set as the options
// say; nullptr, with a usage error's message, when the trace cannot be
// written. The playback lives as long as the process: every thread of it may
// end the process at any time, through its DOS layer's exit.
Run* make_run(const HostOptions& options, Presenter presenter, std::string& error) {
  Run& run = *new Run(options.machine);
  if (!options.trace.empty() && !run.trace_output.open(options.trace, error)) {
    error = "--trace: " + error;
    return nullptr;
  }
  dos::Dos& dos = run.pb.dos;
  dos::set_warnings_quiet(dos, options.quiet);
  if (run.trace_output.is_open()) run.pb.machine.trace().attach(run.trace_output.stream());
  dos::console_set_mode(dos,
                        options.console.value_or(isatty(STDOUT_FILENO) ? dos::ConsoleMode::terminal
                                                                       : dos::ConsoleMode::raw));
  // An explicit --display=none asked for headless play; only the automatic
  // choice says so.
  run.exit_plan = ExitPlan{options.dump_state, options.dump_screen,
                           options.display == DisplayChoice::automatic &&
                               presenter == Presenter::none && !options.quiet};
  dos::set_exit_actions(dos, [&run](int& status) { exit_actions(run, status); });
  return &run;
}

// Keys: standard input (raw on a terminal), the script, the window. The
// terminal presenter reads a terminal on standard input itself, to tell the
// keys' escape sequences apart.
void connect_keys(dyr::Playback& pb, const HostOptions& options, Presenter presenter) {
  pc98::Keyboard& keyboard = pb.machine.keyboard();
  const bool terminal_keys = presenter == Presenter::terminal && isatty(STDIN_FILENO);
  if (isatty(STDIN_FILENO)) terminal_enter_raw();
  if (!terminal_keys) keyboard.attach_stdin(STDIN_FILENO);
  keyboard.set_script(options.keys);
  if (presenter == Presenter::window || terminal_keys) keyboard.set_window_source(true);
  if (presenter != Presenter::none) {
    // From the moment the header is accepted, the playback belongs to the
    // presenter: nothing more reaches the terminal as console text.
    dos::console_suppress_stdout_when(pb.dos, &pb.playback_phase);
  }
}

// The player on its own thread, like the machine's processor; it ends the
// process.
std::thread start_player(dyr::Playback& pb, std::vector<std::string> dos_arguments) {
  return std::thread([&pb, dos_arguments]() mutable {
    std::vector<char*> argv_dos;
    for (std::string& a : dos_arguments) argv_dos.push_back(a.data());
    argv_dos.push_back(nullptr);
    const int count = static_cast<int>(dos_arguments.size());
    const int status =
        dyr::run_playback(pb, static_cast<int16_t>(count > 32767 ? 32767 : count), argv_dos.data());
    dos::exit_process(pb.dos, status);
  });
}

// The presenter on this thread, once the header has been accepted, so that
// the early ends (usage, open failure, version message) never flash a window
// and their text stays on the terminal. Every other end of start-up ends the
// process, the wait with it; so does a presenter that cannot start.
void present(dyr::Playback& pb, const HostOptions& options, Presenter presenter) {
  if (presenter == Presenter::none) return;
  pb.playback_phase.wait(dyr::PHASE_STARTUP);
  std::string error;
  if (presenter == Presenter::terminal) {
    TerminalSettings settings;
    settings.format = options.terminal_format;
    settings.size = options.terminal_size;
    settings.aspect = options.aspect;
    if (!run_terminal(settings, pb.dos, error)) {
      std::fprintf(stderr, "dyrload: cannot draw in the terminal: %s\n", error.c_str());
      dos::exit_process(pb.dos, 1);
    }
    return;
  }
  WindowSettings settings;
  settings.scale = options.scale;
  settings.aspect = options.aspect;
  settings.fullscreen = options.fullscreen;
  settings.quiet = options.quiet;
  settings.file_name = options.dos_arguments.size() > 1 ? options.dos_arguments[1] : "";
  if (!run_window(settings, pb.dos, error)) {
    std::fprintf(stderr, "dyrload: cannot open the window: %s\n", error.c_str());
    dos::exit_process(pb.dos, 1);
  }
}

}  // namespace

int dyrload_main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!parse_host_options(argc, argv, options, error)) return usage_error(error);
  if (options.help || options.version) {
    std::fputs((options.help ? help_text() : version_text()).c_str(), stdout);
    return stdout_written() ? 0 : 1;
  }
  Presenter presenter = Presenter::none;
  if (!choose_presenter(options, presenter, error)) return usage_error(error);
  if (!options.quiet) note_options_of_no_use(options, presenter);

  sigset_t host_signals;
  take_signals(host_signals);
  if (const std::string problem = check_outputs(options); !problem.empty())
    return usage_error(problem);
  Run* run = make_run(options, presenter, error);
  if (run == nullptr) return usage_error(error);
  dyr::Playback& pb = run->pb;
  connect_keys(pb, options, presenter);
  std::thread(signal_thread, host_signals, std::ref(pb.dos)).detach();
  std::thread player = start_player(pb, options.dos_arguments);
  present(pb, options, presenter);
  player.join();
  return 0;  // not reached: the player thread ends the process
}

}  // namespace host
