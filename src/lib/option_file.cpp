/*
 * Reads a file into memory with a fixed ceiling, so even an endless source costs max_bytes + 1
 * bytes at most. The one extra byte is how read_option_file tells a file that just fits from one
 * that is too long.
 */
#include "lib/option_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dyr::lib {

bool read_file_prefix(const std::string& path, size_t max_bytes, std::string& text,
                      std::string& error) {
  text.clear();
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = path + ": cannot be opened (" + std::strerror(errno) + ")";
    return false;
  }
  text.resize(max_bytes + 1);
  size_t got = 0;
  // read may return less than asked, as a pipe does, so it repeats until the buffer is full or the
  // file ends.
  while (got < text.size()) {
    const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = path + ": cannot be read (" + std::strerror(errno) + ")";
      ::close(fd);
      text.clear();
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  text.resize(got);
  return true;
}

std::string too_long_message(const std::string& path, size_t max_bytes, const char* what) {
  return path + ": longer than " + what + " can be (more than " + std::to_string(max_bytes) +
         " bytes)";
}

bool read_option_file(const std::string& path, size_t max_bytes, const char* what,
                      std::string& text, std::string& error) {
  if (!read_file_prefix(path, max_bytes, text, error)) return false;
  // With a bound of 100, a size of 100 passes and 101 means the file goes on.
  if (text.size() <= max_bytes) return true;
  error = too_long_message(path, max_bytes, what);
  text.clear();
  return false;
}

}  // namespace dyr::lib
