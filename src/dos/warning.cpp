// Warnings for the user, on standard error.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "dos/dos.h"

namespace dos {

namespace {

bool warnings_quiet = false;
std::mutex held_mutex;
bool holding = false;
std::string held;  // warnings kept while holding

}  // namespace

void set_warnings_quiet(bool quiet) {
  warnings_quiet = quiet;
}

void warnings_hold(bool hold) {
  std::string release;
  {
    std::lock_guard lock(held_mutex);
    holding = hold;
    if (!hold) release.swap(held);
  }
  if (!release.empty()) {
    console_start_own_line();
    std::fputs(release.c_str(), stderr);
    std::fflush(stderr);
  }
}

void warning_printf(const char* format, ...) {
  if (warnings_quiet) return;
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
    std::lock_guard lock(held_mutex);
    if (holding) {
      held += shown;
      return;
    }
  }
  console_start_own_line();
  std::fputs(shown.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace dos
