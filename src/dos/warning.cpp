// Warnings for the user, on standard error.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

struct Warnings {
  std::atomic<bool> quiet{false};
  std::mutex held_mutex;
  bool holding = false;  // guarded by held_mutex
  std::string held;      // warnings kept while holding
};

std::shared_ptr<Warnings> make_warnings() {
  return std::make_shared<Warnings>();
}

void set_warnings_quiet(Dos& dos, bool quiet) {
  dos.state().warnings->quiet.store(quiet);
}

void warnings_hold(Dos& dos, bool hold) {
  Warnings& w = *dos.state().warnings;
  std::string release;
  {
    std::lock_guard lock(w.held_mutex);
    w.holding = hold;
    if (!hold) release.swap(w.held);
  }
  if (!release.empty()) {
    console_start_own_line(dos);
    std::fputs(release.c_str(), stderr);
    std::fflush(stderr);
  }
}

void warning_printf(Dos& dos, const char* format, ...) {
  Warnings& w = *dos.state().warnings;
  if (w.quiet.load()) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A file name or text from a file may hold anything; only printable ASCII
  // reaches the terminal as it is.
  std::string shown;
  for (const char* p = buffer; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else if (c == '\n') {
      shown += '\n';
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      shown += esc;
    }
  }
  {
    std::lock_guard lock(w.held_mutex);
    if (w.holding) {
      w.held += shown;
      return;
    }
  }
  console_start_own_line(dos);
  std::fputs(shown.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace dos
