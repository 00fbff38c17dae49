/*
 * Formats messages, makes them printable and sends them to the standard streams, or to the strings
 * that a CapturedMessages has set for the current thread. The progress line is written straight to
 * standard error, so it is decided at construction whether one may be drawn at all. The verbosity
 * and the command name are shared by all threads without a lock: set them before other threads
 * start.
 */
#include "dyrtool/progress.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "dyr/output.hpp"

namespace dyrtool {

namespace {

Verbosity level = Verbosity::normal;
std::string running = "dyrtool";
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
// Where this thread's messages go instead of standard output and error.
thread_local std::string* captured_out = nullptr;
// Also the sign, for Progress, that this thread is being captured.
thread_local std::string* captured_err = nullptr;

void put_err(const std::string& text) {
  if (captured_err) {
    *captured_err += text;
  } else {
    std::fputs(text.c_str(), stderr);
  }
}

}  // namespace

void set_verbosity(Verbosity v) {
  level = v;
}

Verbosity verbosity() {
  return level;
}

void set_command_name(std::string name) {
  running = std::move(name);
}

const std::string& command_name() {
  return running;
}

namespace {

// Formats twice: once to measure, once to write. The first pass uses a copy, because vsnprintf
// uses up the list it is given.
std::string formatted(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n <= 0) return {};
  // One more byte for the terminating NUL, dropped again below: "ab" gives n = 2, a buffer of 3, a
  // string of 2.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), format, args);
  s.resize(static_cast<size_t>(n));
  return s;
}

}  // namespace

std::string printable(std::string_view text) {
  return dyr::printable(std::string(text));
}

void say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = printable(formatted(format, args));
  va_end(args);
  put_err(text);
}

void show(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = printable(formatted(format, args));
  va_end(args);
  if (captured_out) {
    *captured_out += text;
  } else {
    std::fputs(text.c_str(), stdout);
  }
}

void detail(const char* format, ...) {
  // Tested first, so that a detail costs no formatting without -v.
  if (level != Verbosity::verbose) return;
  std::va_list args;
  va_start(args, format);
  const std::string text = printable(formatted(format, args));
  va_end(args);
  put_err(text + "\n");
}

// The earlier targets are saved and put back by the destructor, so captures can nest. Both strings
// must outlive this object.
CapturedMessages::CapturedMessages(std::string& out, std::string& err)
    : out_(captured_out), err_(captured_err) {
  captured_out = &out;
  captured_err = &err;
}

CapturedMessages::~CapturedMessages() {
  captured_out = out_;
  captured_err = err_;
}

Progress::Progress(std::string who, std::string unit, size_t total)
    : who_(std::move(who)), unit_(std::move(unit)), total_(total) {
  // Decided once: a later change of verbosity or capture does not alter it.
  shown_ = level != Verbosity::quiet && captured_err == nullptr && ::isatty(STDERR_FILENO) == 1;
}

Progress::~Progress() {
  finish();
}

std::string Progress::line(size_t done) const {
  std::string s = who_ + ": " + unit_ + " " + std::to_string(done);
  if (total_ > 0) s += " of " + std::to_string(total_);
  return s;
}

void Progress::update(size_t done) {
  // Kept even when nothing is shown, since step() counts on from it.
  done_ = done;
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first line and the one that reaches the total are drawn whatever the time. Otherwise,
  // after a line at 0 ms, an update at 40 ms is skipped and one at 100 ms is drawn.
  if (drawn_ && now - last_ < REDRAW_INTERVAL && done != total_) return;
  last_ = now;
  // Back to the start of the line, the text, and the rest of the line erased.
  std::fprintf(stderr, "\r%s\033[K", printable(line(done)).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  // Makes a second call harmless, such as the destructor's after an explicit finish().
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace dyrtool
