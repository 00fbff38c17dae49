// Files as the program sees them under DOS: the buffered stream, names looked
// up the way DOS finds them on a case-blind file system, the directory search
// for a file's size, and the low-level handles that read into simulated memory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"
#include "pc98/machine.h"

namespace dos {

// --- buffered file stream -------------------------------------------------------

// The buffer is empty whenever the stream has ended, so that the inline
// stream_getc falls through to stream_getc_refill, which answers -1.

struct FileTable {
  std::mutex registry_mutex;
  std::set<Stream*> open_streams;  // guarded by registry_mutex
  std::mutex handles_mutex;
  std::vector<int> handle_fds;  // by handle - FIRST_FILE_HANDLE; -1 when free
};

std::shared_ptr<FileTable> make_file_table() {
  return std::make_shared<FileTable>();
}

namespace {

// Reads up to n bytes, retrying after signals; -1 on an error.
ssize_t read_fully(int fd, uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, dst + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return got > 0 ? static_cast<ssize_t>(got) : -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Opens a host file for reading; a directory is not a file. -1 on failure.
int open_regular(const char* dos_path) {
  if (dos_path == nullptr) return -1;
  std::string host = resolve_name(dos_path);
  if (host.empty()) {
    errno = ENOENT;  // no entry matches the name, whatever the case
    return -1;
  }
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The next bytes from the file, or from memory, from the buffer's start on.
ssize_t read_source(Stream* s) {
  if (s->fd >= 0) return read_fully(s->fd, s->buffer, STREAM_BUFFER_BYTES);
  const auto at = static_cast<size_t>(s->buffer_start);
  if (at >= s->memory_bytes) return 0;
  const size_t n = std::min(STREAM_BUFFER_BYTES, s->memory_bytes - at);
  std::memcpy(s->buffer, s->memory + at, n);
  return static_cast<ssize_t>(n);
}

// Sets the buffer to hold n bytes from file position start.
void set_buffer(Stream* s, int64_t start, size_t n) {
  s->buffer_start = start;
  s->next = s->buffer;
  s->end = s->buffer + n;
}

// Bytes buffered and not handed out yet.
size_t buffered(const Stream* s) {
  return static_cast<size_t>(s->end - s->next);
}

// Refills an empty buffer; false when nothing more can be had.
bool refill(Stream* s) {
  set_buffer(s, s->buffer_start + (s->end - s->buffer), 0);
  ssize_t r = read_source(s);
  if (r <= 0) {
    s->ended = true;
    return false;
  }
  s->end = s->buffer + r;
  return true;
}

}  // namespace

namespace {

// A registered stream over a descriptor (fd >= 0) or over n bytes in memory.
Stream* new_stream(Dos& dos, int fd, const uint8_t* memory, size_t n) {
  FileTable& t = *dos.state().files;
  Stream* s = new Stream;
  s->fd = fd;
  s->memory = memory;
  s->memory_bytes = memory != nullptr ? n : 0;
  set_buffer(s, 0, 0);
  std::lock_guard lock(t.registry_mutex);
  t.open_streams.insert(s);
  return s;
}

}  // namespace

Stream* stream_open_rb(Dos& dos, const char* path) {
  const int fd = open_regular(path);
  return fd < 0 ? nullptr : new_stream(dos, fd, nullptr, 0);
}

Stream* stream_open_descriptor(Dos& dos, int fd) {
  if (fd < 0) return nullptr;
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    ::close(fd);
    return nullptr;
  }
  return new_stream(dos, fd, nullptr, 0);
}

Stream* stream_open_memory(Dos& dos, const uint8_t* bytes, size_t n) {
  return new_stream(dos, -1, bytes, n);
}

size_t stream_read(Stream* s, void* buffer, size_t n) {
  if (s == nullptr || buffer == nullptr) return 0;
  auto* dst = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (s->ended) break;
    if (buffered(s) == 0 && !refill(s)) break;
    size_t take = std::min(n - done, buffered(s));
    std::memcpy(dst + done, s->next, take);
    s->next += take;
    done += take;
  }
  return done;
}

int stream_getc_refill(Stream* s) {
  if (s == nullptr || s->ended) return -1;
  if (buffered(s) == 0 && !refill(s)) return -1;
  return *s->next++;
}

uint16_t stream_getw(Stream* s) {
  int low = stream_getc(s);
  if (low < 0) return 0xFFFF;
  int high = stream_getc(s);
  if (high < 0) return 0xFFFF;  // the first byte stays consumed
  return static_cast<uint16_t>(low | (high << 8));
}

int32_t stream_tell(Stream* s) {
  if (s == nullptr) return -1;
  int64_t position = s->buffer_start + (s->next - s->buffer);
  return position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

bool stream_seek_set(Stream* s, int32_t position) {
  if (s == nullptr || position < 0) return false;
  if (s->fd >= 0 && ::lseek(s->fd, position, SEEK_SET) < 0) return false;
  set_buffer(s, position, 0);
  s->ended = false;
  return true;
}

void stream_close(Dos& dos, Stream* s) {
  if (s == nullptr) return;
  {
    FileTable& t = *dos.state().files;
    std::lock_guard lock(t.registry_mutex);
    if (t.open_streams.erase(s) == 0) return;  // not ours, or closed already
  }
  if (s->fd >= 0) ::close(s->fd);
  delete s;
}

int streams_open(Dos& dos) {
  FileTable& t = *dos.state().files;
  std::lock_guard lock(t.registry_mutex);
  return static_cast<int>(t.open_streams.size());
}

// --- names ----------------------------------------------------------------------

namespace {

bool stat_ok(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat_ok(path, st) && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat_ok(path, st);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool equal_ignoring_ascii_case(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The entry of dir that matches name without regard to ASCII case. A
// directory part must be a directory; for the last part a non-directory is
// preferred. Among equals the smallest name in byte order wins, so the answer
// never depends on the order in which the host lists the directory.
bool find_case_blind(const std::string& dir, const std::string& name, bool must_be_directory,
                     std::string& found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool have = false;
  bool have_is_dir = false;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!equal_ignoring_ascii_case(e->d_name, name)) continue;
    std::string candidate = e->d_name;
    bool candidate_is_dir = is_directory(join(dir, candidate));
    if (must_be_directory && !candidate_is_dir) continue;
    bool better;
    if (!have) {
      better = true;
    } else if (candidate_is_dir != have_is_dir) {
      better = must_be_directory || !candidate_is_dir;
    } else {
      better = candidate < found;
    }
    if (better) {
      found = candidate;
      have_is_dir = candidate_is_dir;
      have = true;
    }
  }
  ::closedir(d);
  return have;
}

}  // namespace

std::string resolve_name(const char* dos_path) {
  if (dos_path == nullptr) return {};
  std::string written = dos_path;
  std::replace(written.begin(), written.end(), '\\', '/');
  if (written.empty() || exists(written)) return written;

  std::vector<std::string> parts;
  size_t i = 0;
  std::string result;
  if (written[0] == '/') result = "/";
  while (i < written.size()) {
    size_t slash = written.find('/', i);
    if (slash == std::string::npos) slash = written.size();
    if (slash > i) parts.push_back(written.substr(i, slash - i));
    i = slash + 1;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    bool last = k + 1 == parts.size();
    std::string exact = join(result, part);
    if (part == "." || part == ".." || (last ? exists(exact) : is_directory(exact))) {
      result = exact;
      continue;
    }
    std::string found;
    if (!find_case_blind(result, part, !last, found)) return written;
    result = join(result, found);
  }
  if (written.back() == '/' && !result.empty() && result.back() != '/') result += '/';
  return result;
}

// --- directory search -----------------------------------------------------------

namespace {
constexpr uint8_t ATTR_DIRECTORY = 0x10;
}

bool find_first(const char* path, uint8_t attribute, uint32_t& size) {
  if (path == nullptr) return false;
  std::string host = resolve_name(path);
  struct stat st {};
  if (host.empty() || !stat_ok(host, st)) return false;
  bool found = S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && (attribute & ATTR_DIRECTORY) != 0);
  if (!found) return false;
  if (S_ISDIR(st.st_mode)) {
    size = 0;
  } else {
    size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  }
  return true;
}

// --- low-level file access ------------------------------------------------------

namespace {

// DOS hands out the lowest free handle; 0 to 4 are the standard devices.
constexpr int FIRST_FILE_HANDLE = 5;
constexpr uint16_t MAX_READ_BYTES = 60000;

int fd_of(Dos& dos, int handle) {
  FileTable& t = *dos.state().files;
  std::lock_guard lock(t.handles_mutex);
  int index = handle - FIRST_FILE_HANDLE;
  if (index < 0 || index >= static_cast<int>(t.handle_fds.size())) return -1;
  return t.handle_fds[static_cast<size_t>(index)];
}

}  // namespace

int file_open_read_only(Dos& dos, const char* path) {
  int fd = open_regular(path);
  if (fd < 0) return -1;
  FileTable& t = *dos.state().files;
  std::lock_guard lock(t.handles_mutex);
  auto free_slot = std::find(t.handle_fds.begin(), t.handle_fds.end(), -1);
  if (free_slot == t.handle_fds.end()) free_slot = t.handle_fds.insert(t.handle_fds.end(), -1);
  *free_slot = fd;
  return FIRST_FILE_HANDLE + static_cast<int>(free_slot - t.handle_fds.begin());
}

uint16_t file_read_far(Dos& dos, int handle, pc98::FarPtr dst, uint16_t n) {
  int fd = fd_of(dos, handle);
  if (fd < 0) return 0;
  n = std::min(n, MAX_READ_BYTES);  // more than one read of the loader ever asks
  // Memory that lies whole in one span that the monitor does not show (RAM,
  // the EMS page mapped there) takes the bytes straight from the file; the
  // read writes exactly the bytes it returns, as the copy below does.
  const pc98::Machine::Span span = dos.machine().span(dst.linear());
  if (span.length >= n && !span.shown) {
    const ssize_t direct = read_fully(fd, span.bytes, n);
    return direct > 0 ? static_cast<uint16_t>(direct) : uint16_t{0};
  }
  std::vector<uint8_t> bytes(n);
  ssize_t got = read_fully(fd, bytes.data(), n);
  if (got <= 0) return 0;
  // Otherwise through the machine's map, so a bank-switched window (the
  // expanded-memory page frame) takes the bytes of the page mapped into it.
  dos.machine().write_block(dst, bytes.data(), static_cast<size_t>(got));
  return static_cast<uint16_t>(got);
}

void file_close(Dos& dos, int handle) {
  FileTable& t = *dos.state().files;
  int fd = -1;
  {
    std::lock_guard lock(t.handles_mutex);
    int index = handle - FIRST_FILE_HANDLE;
    if (index < 0 || index >= static_cast<int>(t.handle_fds.size())) return;
    fd = t.handle_fds[static_cast<size_t>(index)];
    t.handle_fds[static_cast<size_t>(index)] = -1;
  }
  if (fd >= 0) ::close(fd);
}

int files_open(Dos& dos) {
  FileTable& t = *dos.state().files;
  std::lock_guard lock(t.handles_mutex);
  return static_cast<int>(
      std::count_if(t.handle_fds.begin(), t.handle_fds.end(), [](int fd) { return fd >= 0; }));
}

// --- reset ------------------------------------------------------------------------

void close_all_files(Dos& dos) {
  FileTable& t = *dos.state().files;
  std::set<Stream*> streams;
  {
    std::lock_guard lock(t.registry_mutex);
    streams.swap(t.open_streams);
  }
  for (Stream* s : streams) {
    if (s->fd >= 0) ::close(s->fd);
    delete s;
  }
  std::vector<int> fds;
  {
    std::lock_guard lock(t.handles_mutex);
    fds.swap(t.handle_fds);
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace dos
