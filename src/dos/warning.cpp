// Warnings for the user, on standard error.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "dos/dos.h"

namespace dos {

namespace {
bool warnings_quiet = false;
}  // namespace

void set_warnings_quiet(bool quiet) {
  warnings_quiet = quiet;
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
  std::fputs(shown.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace dos
