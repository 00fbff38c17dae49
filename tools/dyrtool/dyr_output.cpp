#include "dyrtool/dyr_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace dyrtool {

namespace {

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// All of bytes to fd; 0, or the error number.
int write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::string refuse_output(const std::string& output, const std::vector<std::string>& inputs,
                          bool force) {
  for (const std::string& in : inputs)
    if (same_file(output, in))
      return output + ": is the input " + in + "; write the result to another file";
  std::error_code ec;
  if (std::filesystem::is_directory(output, ec)) return output + ": is a folder, not a file";
  if (!force && std::filesystem::is_regular_file(output, ec))
    return output + ": already exists; --force (or -y) replaces it";
  return "";
}

bool write_output(const std::string& output, const std::vector<uint8_t>& bytes,
                  std::string& error) {
  const auto fail = [&](int err) {
    error = output + ": cannot be written (" + std::strerror(err) + ")";
    return false;
  };
  // A device or FIFO (such as /dev/null) is written as it is: there is
  // nothing there to keep, and renaming over it would be wrong.
  struct stat existing {};
  if (::stat(output.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    const int err = write_all(fd, bytes);
    if (::close(fd) != 0 && err == 0) return fail(errno);
    return err == 0 || fail(err);
  }
  // Otherwise a temporary file beside it, renamed into place once complete.
  const std::filesystem::path target(output);
  const std::string dir =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  std::string temporary = dir + "/." + target.filename().string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return fail(errno);
  int err = write_all(fd, bytes);
  if (err == 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::fsync(fd) != 0) err = errno;
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temporary.c_str(), output.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temporary.c_str());
    return fail(err);
  }
  return true;
}

}  // namespace dyrtool
