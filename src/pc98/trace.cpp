// The hardware trace: "<machine clock ms> <event>" a line, to a file, to a
// string for tests, or both.
#include "pc98/trace.h"

#include <cerrno>

#include "pc98/timer.h"

namespace pc98 {

Trace::Trace(Machine& machine) : machine_(machine) {}

Trace::~Trace() {
  std::lock_guard lock(mutex_);
  // A file given through attach() belongs to the caller and stays open here.
  if (file_ && owns_file_) std::fclose(file_);
}

bool Trace::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (file_ && owns_file_) std::fclose(file_);
  // If this fails, file_ is null while owns_file_ is true; that is harmless, since every close
  // tests file_ first.
  file_ = std::fopen(path.c_str(), "w");
  owns_file_ = true;
  // line() writes nothing to the file while an error is stored, so a new file has to start from 0.
  write_errno_ = 0;
  update_enabled_locked();
  return file_ != nullptr;
}

void Trace::attach(std::FILE* file) {
  std::lock_guard lock(mutex_);
  if (file_ && owns_file_) std::fclose(file_);
  file_ = file;
  owns_file_ = false;
  write_errno_ = 0;
  update_enabled_locked();
}

int Trace::detach() {
  std::lock_guard lock(mutex_);
  // Buffered lines may fail only when flushed, so the flush counts as a write too. An earlier
  // error is kept, and EIO stands in when errno is 0, so a failure never returns 0.
  if (file_ && std::fflush(file_) != 0 && write_errno_ == 0) write_errno_ = errno ? errno : EIO;
  if (file_ && owns_file_) std::fclose(file_);
  file_ = nullptr;
  owns_file_ = false;
  update_enabled_locked();
  return write_errno_;
}

bool Trace::enabled() const {
  return enabled_.load(std::memory_order_relaxed);
}

void Trace::capture(bool on) {
  std::lock_guard lock(mutex_);
  capture_ = on;
  // Switching capture on starts afresh; switching it off keeps the text for captured() to return.
  if (on) captured_.clear();
  update_enabled_locked();
}

std::string Trace::captured() const {
  std::lock_guard lock(mutex_);
  return captured_;
}

void Trace::update_enabled_locked() {
  // Relaxed order is enough because the flag is only a quick filter: line() tests file_ and
  // capture_ again under the mutex. Callers hold the mutex.
  enabled_.store(capture_ || file_ != nullptr, std::memory_order_relaxed);
}

void Trace::out(uint16_t port, uint8_t value) {
  if (!enabled()) return;
  char text[32];
  std::snprintf(text, sizeof text, "out %04X %02X", port, value);
  line(text);
}

void Trace::interrupt(uint8_t n, const Regs& r) {
  if (!enabled()) return;
  char text[96];
  // The longest text is 6 characters plus 8 registers of 8 each, 70 in all, so it fits with its
  // terminating zero.
  std::snprintf(text, sizeof text,
                "int %02X AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X DS=%04X ES=%04X", n, r.ax,
                r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es);
  line(text);
}

void Trace::block(const uint8_t* bytes, size_t n) {
  if (!enabled()) return;
  // A string, as n has no limit here; each byte adds three characters, so 0A FF gives "block 0A
  // FF".
  std::string text = "block";
  for (size_t i = 0; i < n; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    text += hex;
  }
  line(text);
}

void Trace::poke(FarPtr p, uint8_t value) {
  if (!enabled()) return;
  char text[32];
  std::snprintf(text, sizeof text, "poke %04X:%04X %02X", p.seg, p.off, value);
  line(text);
}

void Trace::expire() {
  if (enabled()) line("expire");
}

void Trace::key(uint8_t key) {
  if (!enabled()) return;
  char text[16];
  std::snprintf(text, sizeof text, "key %02X", key);
  line(text);
}

void Trace::exit(int status) {
  if (enabled()) line("exit " + std::to_string(status));
}

void Trace::flush() {
  std::lock_guard lock(mutex_);
  if (file_) std::fflush(file_);
}

void Trace::line(const std::string& text) {
  // The clock is read before the lock: the timer never traces under its own lock.
  const uint64_t now_ms = machine_.timer().now_ms();
  const std::string full = std::to_string(now_ms) + " " + text + "\n";
  std::lock_guard lock(mutex_);
  // A failed write is remembered for the end; the lines after it are dropped.
  if (file_ && write_errno_ == 0 && std::fputs(full.c_str(), file_) == EOF)
    write_errno_ = errno ? errno : EIO;
  // Capture does not depend on the file: it still gets the lines that a failed file drops.
  if (capture_) captured_ += full;
}

}  // namespace pc98
