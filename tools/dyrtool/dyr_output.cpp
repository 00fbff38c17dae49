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

}  // namespace

std::string refuse_output(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& in : inputs)
    if (same_file(output, in))
      return output + ": is the input " + in + "; write the result to another file";
  std::error_code ec;
  if (std::filesystem::is_directory(output, ec)) return output + ": is a folder, not a file";
  return "";
}

bool write_output(const std::string& output, const std::vector<uint8_t>& bytes,
                  std::string& error) {
  const auto fail = [&](int err) {
    error = output + ": cannot be written (" + std::strerror(err) + ")";
    return false;
  };
  const std::filesystem::path target(output);
  const std::string dir =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  std::string temporary = dir + "/." + target.filename().string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail(err);
    }
    done += static_cast<size_t>(n);
  }
  ::fchmod(fd, 0644);
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(err);
  }
  if (::rename(temporary.c_str(), output.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(err);
  }
  return true;
}

}  // namespace dyrtool
