// Output files written whole or not at all: a temporary file beside the
// output, renamed into place once complete.
#include "host/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>

namespace host {

namespace {

// --- temporary files to remove on a signal ------------------------------------
//
// The handler walks this list and unlinks each name; the list is only changed
// with those signals blocked, so the handler never sees it half changed.

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2};

// Serialises changes to all three cleanup lists between threads. The handler reads them without
// it, because locking it there could deadlock if the interrupted thread already holds it.
std::mutex temporaries_mutex;
// The names are strdup copies owned by the list, so the handler can hand each pointer straight to
// unlink without building a string.
std::vector<char*>& temporaries() {
  static std::vector<char*> names;
  return names;
}

// Holds back the cleanup signals in the calling thread for one scope. A signal that arrives
// meanwhile stays pending until the destructor restores the saved mask, and signals that were
// already blocked before stay blocked.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : CLEANUP_SIGNALS) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

std::vector<char*>& scratch_folders() {
  static std::vector<char*> names;
  return names;
}
std::vector<pid_t>& children() {
  static std::vector<pid_t> pids;
  return pids;
}

void add_name(std::vector<char*>& names, const std::string& name) {
  std::lock_guard lock(temporaries_mutex);
  SignalsBlocked blocked;
  // Growing first means that running out of memory throws before the copy exists, so the copy
  // cannot leak. If strdup itself fails, a null entry is stored, which the readers of the list
  // skip.
  names.reserve(names.size() + 1);
  names.push_back(::strdup(name.c_str()));
}

// Drops one matching entry, so a name added twice must be removed twice. An unknown name is
// ignored.
void remove_name(std::vector<char*>& names, const std::string& name) {
  std::lock_guard lock(temporaries_mutex);
  SignalsBlocked blocked;
  const auto it =
      std::find_if(names.begin(), names.end(), [&](const char* n) { return n && name == n; });
  if (it == names.end()) return;
  char* gone = *it;
  // The entry leaves the list before its memory is freed, so the list never holds a dangling
  // pointer.
  names.erase(it);
  std::free(gone);
}

void register_temporary(const std::string& name) {
  add_name(temporaries(), name);
}

void unregister_temporary(const std::string& name) {
  remove_name(temporaries(), name);
}

// The rest of this is called from the signal handler: system calls only.

// Waits up to about two seconds for a child that was told to end, then
// kills it.
void end_child(pid_t pid, int sig) {
  ::kill(pid, sig == SIGPIPE ? SIGTERM : sig);
  // 10 ms a round, 200 rounds: the two seconds.
  const timespec pause{0, 10'000'000};
  for (int i = 0; i < 200; ++i) {
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    // Zero means the child still runs. An error other than EINTR, such as ECHILD when it was
    // already reaped, means there is nothing left to wait for.
    if (r == pid || (r < 0 && errno != EINTR)) return;
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  // This wait can block because SIGKILL cannot be caught or ignored; it is repeated only when a
  // signal interrupts it.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Empties a flat folder and removes it.
void remove_flat_folder(const char* path) {
  // opendir and readdir may allocate memory, which a signal handler must not do, so the folder is
  // read with the raw system call.
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // Each record begins with a 64-bit inode number, hence the alignment.
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
      // Zero is the end of the folder and a negative value an error; rmdir is tried after either.
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode, offset, record length, type, name.
        unsigned short length = 0;
        // The length follows two 8-byte fields, so it sits at 16; two bytes of length and one of
        // type put the name at 19.
        std::memcpy(&length, buffer + at + 16, sizeof length);
        const char* name = buffer + at + 19;
        // Without AT_REMOVEDIR this removes no subfolder, and one left behind makes the final
        // rmdir fail.
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(dir, name, 0);
        at += length;
      }
    }
    ::close(dir);
  }
  ::rmdir(path);
}

void remove_everything_in_signal(int sig) {
  // When the program's own handler calls this, the interrupted code may still be about to read
  // errno.
  const int saved_errno = errno;
  for (pid_t pid : children()) end_child(pid, sig);
  for (char* name : temporaries())
    if (name) ::unlink(name);
  for (char* name : scratch_folders())
    if (name) remove_flat_folder(name);
  errno = saved_errno;
}

// The signal is blocked while its handler runs, so the raised one is delivered on return, now with
// the default action. The parent then sees a death by that signal, not an ordinary exit.
extern "C" void remove_temporaries_and_end(int sig) {
  remove_everything_in_signal(sig);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The permissions a new file gets (0666 less the umask), read without
// changing the umask.
mode_t new_file_mode() {
  // Read once and kept, so a later change of the umask is not noticed. A umask of 0022 gives 0666
  // & ~0022 = 0644, which is also the fallback when the line cannot be found.
  static const mode_t mode = [] {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
      if (key == "Umask:") {
        std::string octal;
        status >> octal;
        return static_cast<mode_t>(0666 & ~std::strtoul(octal.c_str(), nullptr, 8));
      }
    }
    return static_cast<mode_t>(0644);
  }();
  return mode;
}

std::string reason(int err) {
  return std::strerror(err);
}

// Where the output really goes: the file a symbolic link names, so that the
// link stays a link.
std::string resolved(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // realpath allocates the result, freed below. It fails for a link whose target does not exist,
    // and then the path is returned as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string out = real;
      std::free(real);
      return out;
    }
  }
  return path;
}

std::atomic<bool> abandoned_by_exception{false};

}  // namespace

OutputFile::~OutputFile() {
  // Tested before discard, which clears started_. A committed or moved-from output is no longer
  // started and so does not count.
  if (started_ && std::uncaught_exceptions() > 0) abandoned_by_exception.store(true);
  discard();
}

bool output_abandoned_by_exception() {
  return abandoned_by_exception.load();
}

// The member initialisers have already run, so the discard inside the assignment finds nothing to
// close or remove.
OutputFile::OutputFile(OutputFile&& other) noexcept {
  *this = std::move(other);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    temporary_ = std::move(other.temporary_);
    fd_ = other.fd_;
    stream_ = other.stream_;
    started_ = other.started_;
    // The source is left as if never opened; otherwise its destructor would close the descriptor
    // and unlink the temporary file that now belongs here. The cleanup list goes by name, so it
    // needs no change.
    other.started_ = false;
    other.temporary_.clear();
    other.fd_ = -1;
    other.stream_ = nullptr;
  }
  return *this;
}

bool OutputFile::open(const std::string& path, std::string& error) {
  // Reopening abandons an output still in progress. path_ keeps the name as given for messages,
  // while the work below uses the resolved target.
  discard();
  path_ = path;
  if (path.empty()) {
    error = "an output needs a file name";
    return false;
  }
  const std::string target = resolved(path);
  mode_t mode = new_file_mode();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = path + ": cannot be written (" + reason(EISDIR) + ")";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device or a FIFO: written as it is.
      fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) {
        error = path + ": cannot be written (" + reason(errno) + ")";
        return false;
      }
      // temporary_ stays empty, which is how write_path, commit and discard recognise direct
      // writing.
      started_ = true;
      return true;
    }
    // A replaced file keeps its permission bits. mkostemps creates the file with mode 0600, so
    // they are applied with fchmod below.
    mode = st.st_mode & 07777;
  }

  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The extension stays last, for programs that choose a format by it.
  const size_t dot = base.rfind('.');
  // "shot.png" yields ".png" and a temporary name of the form ".shot.png.XXXXXX.png". A leading
  // dot, as in ".profile", starts no extension, nor does a suffix longer than 8 characters with
  // its dot.
  const std::string extension =
      dot != std::string::npos && dot > 0 && base.size() - dot <= 8 ? base.substr(dot) : "";
  // At most 1 + 200 + 7 + 8 = 216 bytes result, below the usual limit of 255 for a name. The
  // extension was taken before the cut, so it survives.
  if (base.size() > 200) base.resize(200);
  std::string name = dir + "." + base + ".XXXXXX" + extension;
  // The suffix length tells mkostemps where the X's end. It fills them in within name itself,
  // which then holds the real file name.
  fd_ = ::mkostemps(name.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (fd_ < 0) {
    error = path + ": cannot be written (" + reason(errno) + ")";
    return false;
  }
  temporary_ = name;
  started_ = true;
  register_temporary(temporary_);
  if (::fchmod(fd_, mode) != 0) {
    // Not fatal: the output is still whole, only readable by fewer.
  }
  return true;
}

std::FILE* OutputFile::stream() {
  if (!stream_ && fd_ >= 0) {
    stream_ = ::fdopen(fd_, "wb");
    // The stream now owns the descriptor and closes it, so fd() returns -1 from here on.
    if (stream_) fd_ = -1;
  }
  return stream_;
}

int OutputFile::release_fd() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

const std::string& OutputFile::write_path() const {
  return temporary_.empty() ? path_ : temporary_;
}

bool OutputFile::write(const void* bytes, size_t n, std::string& error) {
  // Once a stream exists, everything goes through it, since writing to the descriptor directly
  // could overtake bytes still in its buffer.
  if (std::FILE* f = stream_) {
    if (std::fwrite(bytes, 1, n, f) != n) return fail(errno ? errno : EIO, error);
    return true;
  }
  const auto* p = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno, error);
    }
    // A write may take only part: of 10 bytes, 4 taken leave 6 for the next round.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// err is passed by value, so the closing and unlinking in discard cannot change the reason
// reported.
bool OutputFile::fail(int err, std::string& error) {
  error = path_ + ": cannot be written (" + reason(err) + ")";
  discard();
  return false;
}

// Leaves started_ and temporary_ set, so commit can follow later; its own call then finds nothing
// open and succeeds. The same holds after release_fd.
bool OutputFile::close(std::string& error) {
  if (!started_) {
    error = path_ + ": cannot be written (the output was not started)";
    return false;
  }
  if (stream_) {
    std::FILE* f = stream_;
    // fclose invalidates the stream even when it fails, so it is forgotten first, or discard would
    // close it again.
    stream_ = nullptr;
    // ferror can report an earlier failed write without setting errno; a zero here then becomes
    // EIO rather than a stale reason.
    errno = 0;
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const int flush_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed) return fail(flush_errno ? flush_errno : EIO, error);
    if (!closed) return fail(errno, error);
  } else if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    // On Linux the descriptor is already released when close reports EINTR, so it is not closed
    // again.
    if (::close(fd) != 0 && errno != EINTR) return fail(errno, error);
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!close(error)) return false;
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), resolved(path_).c_str()) != 0) return fail(errno, error);
    // Unregistered only after the rename: a signal before it still removes the file, and one in
    // between finds the old name already gone.
    unregister_temporary(temporary_);
    temporary_.clear();
  }
  started_ = false;
  return true;
}

void OutputFile::discard() {
  if (stream_) std::fclose(stream_);
  if (fd_ >= 0) ::close(fd_);
  stream_ = nullptr;
  fd_ = -1;
  started_ = false;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    unregister_temporary(temporary_);
    temporary_.clear();
  }
}

bool write_whole_file(const std::string& path, const void* bytes, size_t n, std::string& error) {
  OutputFile out;
  return out.open(path, error) && out.write(bytes, n, error) && out.commit(error);
}

bool output_can_be_created(const std::string& path, std::string& error) {
  struct stat st {};
  const std::string target = resolved(path);
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // Opening a FIFO for writing would block until a reader appears, so only the permission is
    // asked.
    if (::access(target.c_str(), W_OK) != 0) {
      error = path + ": cannot be written (" + reason(errno) + ")";
      return false;
    }
    return true;
  }
  OutputFile probe;
  return probe.open(path, error);  // discarded as it goes
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string output_is_an_input(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    // Compared by file, not by spelling: "./a" and "a" match and get the second message, which
    // names the input. An output that does not exist yet matches nothing.
    if (same_file(output, input)) {
      return output == input
                 ? output + ": is also the input; choose another output name"
                 : output + ": is the input file " + input + "; choose another output name";
    }
  }
  return "";
}

void remove_temporaries_in_signal(int sig) {
  remove_everything_in_signal(sig);
}

void remove_folder_on_signals(const std::string& path) {
  add_name(scratch_folders(), path);
}

void forget_folder(const std::string& path) {
  remove_name(scratch_folders(), path);
}

void pass_signals_to_child(int pid) {
  std::lock_guard lock(temporaries_mutex);
  SignalsBlocked blocked;
  children().push_back(static_cast<pid_t>(pid));
}

void forget_child(int pid) {
  std::lock_guard lock(temporaries_mutex);
  SignalsBlocked blocked;
  std::vector<pid_t>& pids = children();
  // Removes every entry with this pid. One kept after the child was reaped could send the signal
  // to an unrelated process that received the same number.
  pids.erase(std::remove(pids.begin(), pids.end(), static_cast<pid_t>(pid)), pids.end());
}

void remove_temporaries_on_signals() {
  // Made now, not first in the handler.
  temporaries();
  scratch_folders();
  children();
  struct sigaction sa {};
  sa.sa_handler = remove_temporaries_and_end;
  sigemptyset(&sa.sa_mask);
  // Blocks the other cleanup signals while the handler runs, so a second one cannot interrupt the
  // removal in that thread.
  for (int s : CLEANUP_SIGNALS) sigaddset(&sa.sa_mask, s);
  for (int s : CLEANUP_SIGNALS) ::sigaction(s, &sa, nullptr);
}

}  // namespace host
