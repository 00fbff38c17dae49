/*
 * Opens the name exactly as given first and falls back to the player's lookup only for a DYR name
 * that does not exist. Other failures, such as a refused permission, are returned at once with
 * their errno.
 */
#include "lib/input_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos.h"
#include "player/options.h"

namespace dyr::lib {

namespace {

int open_read_only(const std::string& path, int extra_flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int open_named_input(const std::string& name, bool dyr_rule, int extra_flags) {
  // A duplicate, so closing the result leaves standard input itself open.
  if (name == "-") return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  const int fd = open_read_only(name, extra_flags);
  if (fd >= 0 || errno != ENOENT || !dyr_rule) return fd;
  const std::string found = dos::resolve_name(dyr::make_animation_path(name.c_str()).c_str());
  // The lookup led back to the name that just failed, so a second try is pointless.
  if (found == name) {
    errno = ENOENT;
    return -1;
  }
  const int other = open_read_only(found, extra_flags);
  if (other < 0) errno = ENOENT;  // the name as given is what the user hears about
  return other;
}

}  // namespace dyr::lib
