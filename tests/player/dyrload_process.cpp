/*
 * Starts the player as a child process with its standard streams redirected, waits for it under a
 * time limit, and gathers everything it left behind into one Result. Each run gets its own set of
 * output files, which are read back once the child has ended and then deleted. A run that could
 * not start, was killed or ran out of time keeps status -1.
 */
#include "dyrload_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/recording_backend.h"
#include "support/playback.h"

extern char** environ;

namespace e2e {

namespace {

// A file that is missing or cannot be opened gives an empty string, so a child that died before
// writing its dump or trace is no error here.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string DYRLOAD = DYR_BUILD_DIR "/dyrload";

}  // namespace

bool dyrload_built() {
  return std::filesystem::exists(DYRLOAD);
}

Result run_dyrload(const std::vector<std::string>& host_options, const std::string& file,
                   const std::vector<std::string>& options, const std::string& stdin_path,
                   int time_limit_ms) {
  static int serial = 0;
  const std::string base = dyrtest::fixture_path("run" + std::to_string(serial++));
  const std::string out_path = base + ".out", err_path = base + ".err";
  const std::string dump_path = base + ".dump", trace_path = base + ".trace";

  std::vector<std::string> args = {DYRLOAD,
                                   "--display=none",
                                   "--clock=virtual",
                                   "--console=raw",
                                   "--dump-state=" + dump_path,
                                   "--trace=" + trace_path};
  args.insert(args.end(), host_options.begin(), host_options.end());
  args.push_back(file);
  args.insert(args.end(), options.begin(), options.end());
  // The pointers lead into the strings of args, so args must not change from here until the spawn;
  // the null ends the list.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Result r;
  // posix_spawn returns the error number itself, and on failure there is no child to wait for.
  const int rc = posix_spawn(&pid, DYRLOAD.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms);
  int wstatus = 0;
  for (;;) {
    // WNOHANG makes this return 0 at once while the child runs, which leaves room for the deadline
    // check.
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      // The second wait blocks until the killed child is gone, so no zombie stays and its files no
      // longer change.
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.exited = !r.timed_out && WIFEXITED(wstatus);
  // The exit status has a meaning only after a normal exit.
  if (r.exited) r.status = WEXITSTATUS(wstatus);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  const std::string dump = slurp(dump_path);
  r.dump.assign(dump.begin(), dump.end());
  r.trace = slurp(trace_path);
  for (const std::string& p : {out_path, err_path, dump_path, trace_path})
    std::filesystem::remove(p);
  return r;
}

}  // namespace e2e
