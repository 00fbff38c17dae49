/*
 * Runs another program with posix_spawnp and talks to it over descriptors, where -1 means closed
 * or not requested. start sets up the channels and registers the child; write and close_input feed
 * it, and read_exactly or read_all takes its output. finish closes what is left, waits for the
 * child and gives its exit code; the destructor does the same for a child still running, with
 * SIGTERM.
 */
#include "dyrtool/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dyr/output.hpp"

extern char** environ;

namespace dyrtool {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // With -1 stored, a second close does nothing and cannot hit a descriptor that reused the
  // number.
  fd = -1;
}

// The signals that end the tool, held while a child is started and
// registered, so that none falls between the two.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  const sigset_t& old() const { return old_; }

 private:
  sigset_t old_;
};

}  // namespace

ChildProcess::~ChildProcess() {
  close_fd(in_);
  if (pid_ > 0) finish(true);
  close_fd(out_);
  close_fd(err_);
}

bool ChildProcess::start(const std::vector<std::string>& args, Stream out, Stream err,
                         std::string& error, bool input) {
  int in_pair[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  const auto no_pipe = [&] {
    // The message is built before the closes, which could overwrite errno.
    error = std::string("no pipe (") + std::strerror(errno) + ")";
    for (int* p : {in_pair, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
    return false;
  };
  // The input is a socket pair, whose writes can refuse (MSG_NOSIGNAL)
  // where a pipe's would raise SIGPIPE once the child has gone.
  if (input && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) return no_pipe();
  if (out == Stream::pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) return no_pipe();
  if (err == Stream::pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0) return no_pipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, in_pair[1], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  const auto route = [&](Stream how, int pipe_end, int fd) {
    if (how == Stream::pipe) posix_spawn_file_actions_adddup2(&actions, pipe_end, fd);
    if (how == Stream::discard)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  };
  route(out, out_pipe[1], STDOUT_FILENO);
  route(err, err_pipe[1], STDERR_FILENO);

  std::vector<std::string> copy = args;
  // These pointers lead into copy, so copy must stay unchanged until the spawn returns.
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int rc = 0;
  {
    EndingSignalsHeld held;
    // The child starts with the mask the tool had, and the default action
    // for every signal the tool catches.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &held.old());
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    rc = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) dyr::pass_signals_to_child(pid_);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copies of the child's ends; otherwise a read here would never see end of
  // file after the child exits.
  close_fd(in_pair[1]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    pid_ = -1;
    close_fd(in_pair[0]);
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    error = args[0] + " cannot be run (" + std::strerror(rc) + "); is ffmpeg installed?";
    return false;
  }
  in_ = in_pair[0];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  return true;
}

bool ChildProcess::write(const uint8_t* bytes, size_t n) {
  size_t done = 0;
  while (done < n && in_ >= 0) {
    // send may take only part: if it accepts 4 of 10 bytes, done becomes 4 and the next pass
    // offers the other 6.
    const ssize_t w = ::send(in_, bytes + done, n - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return done == n;
}

void ChildProcess::close_input() {
  close_fd(in_);
}

bool ChildProcess::read_exactly(uint8_t* into, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(out_, into + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    // End of file before n bytes counts as failure, though the bytes read so far are already in
    // the buffer.
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

void ChildProcess::read_all(std::string& out, std::string& err) {
  char buf[4096];
  while (out_ >= 0 || err_ >= 0) {
    // poll ignores a negative descriptor, so a closed stream drops out while the other goes on.
    // Both are drained together, because a child blocked on one full pipe might never finish
    // writing the other.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      int& fd = i == 0 ? out_ : err_;
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        close_fd(fd);
        continue;
      }
      (i == 0 ? out : err).append(buf, static_cast<size_t>(r));
    }
  }
}

int ChildProcess::finish(bool stop) {
  // Closed before the wait: a child reading its input sees end of file, and one blocked on a full
  // output pipe is released instead of keeping both sides waiting.
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  if (pid_ <= 0) return -1;
  if (stop) ::kill(pid_, SIGTERM);
  // Waited for without reaping it, then reaped and forgotten with the
  // ending signals held: the signal handler never meets a pid that another
  // process may have taken over.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  {
    EndingSignalsHeld held;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    dyr::forget_child(pid_);
  }
  pid_ = -1;
  // A child ended by a signal gives -1, the same value as when there is no child.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ffmpeg_local_file(const std::string& path) {
  // The prefix makes ffmpeg take the rest as a file name, so a path such as a:b.mp4 is not read as
  // a protocol.
  return "file:" + path;
}

}  // namespace dyrtool
