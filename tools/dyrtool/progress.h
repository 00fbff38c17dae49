// How much of a long piece of work is done, for the person waiting: one
// line on standard error that updates in place ("dyrtool export: frame 12 of
// 40"), only when standard error is a terminal, and gone once the work ends.
// -q silences it and every other message that is not an error; -v adds
// details, one line each, wherever standard error goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace dyrtool {

enum class Verbosity : unsigned char { quiet, normal, verbose };

void set_verbosity(Verbosity v);
Verbosity verbosity();
inline bool quiet() {
  return verbosity() == Verbosity::quiet;
}

// The running command as its messages name it ("dyrtool repair"), for
// work shared by several commands; "dyrtool" until set.
void set_command_name(std::string name);
const std::string& command_name();

// A detail line on standard error, shown with -v only (printf format).
void detail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text with everything that could control a terminal shown as \xNN
// (dyr::printable).
std::string printable(std::string_view text);
// A message on standard error, and a line of a report on standard output
// (printf format), each written as printable text.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void show(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While one lives, the messages of this thread (say, detail, and show) are
// kept in err and out instead of written, and its progress lines are not
// shown: each input of a command over several runs so, its messages written
// whole once it is done.
class CapturedMessages {
 public:
  CapturedMessages(std::string& out, std::string& err);
  ~CapturedMessages();
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

 private:
  std::string* out_;
  std::string* err_;
};

class Progress {
 public:
  // who: "dyrtool export"; unit: "frame", "record"; total 0 when unknown.
  Progress(std::string who, std::string unit, size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void set_total(size_t total) { total_ = total; }
  // done units of the total; the line is redrawn at most ten times a second.
  void update(size_t done);
  void step() { update(done_ + 1); }
  // Clears the line (the destructor does it too).
  void finish();

  // Whether the line is shown at all (standard error a terminal, not -q).
  bool shown() const { return shown_; }
  // The line as it is drawn, for tests.
  std::string line(size_t done) const;

 private:
  std::string who_, unit_;
  size_t total_ = 0;
  size_t done_ = 0;
  bool shown_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace dyrtool
