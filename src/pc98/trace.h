// The hardware trace: one line per hardware-visible event except plain plane
// memory accesses, each starting with the machine clock in milliseconds:
//   out PPPP VV | int NN AX=hhhh BX=hhhh CX=hhhh DX=hhhh SI=hhhh DI=hhhh DS=hhhh ES=hhhh
//   block hh hh ... | poke SSSS:OOOO VV | expire | key KK | exit N
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "pc98/machine.h"

namespace pc98 {

class Trace {
 public:
  explicit Trace(Machine& machine);
  ~Trace();

  // Starts writing to path (truncating). Returns false when it cannot be opened.
  bool open(const std::string& path);
  // Streams the lines to a file that the caller opened and will close
  // (buffered, written as they come).
  void attach(std::FILE* file);
  // Flushes and stops writing to the attached file; gives 0, or the error
  // number of the first write that failed.
  int detach();
  bool enabled() const;
  // Tests: collect lines in memory instead of a file.
  void capture(bool on);
  std::string captured() const;

  void out(uint16_t port, uint8_t value);
  void interrupt(uint8_t n, const Regs& regs);
  void block(const uint8_t* bytes, size_t n);
  void poke(FarPtr p, uint8_t value);
  void expire();
  void key(uint8_t key);
  void exit(int status);
  void flush();

 private:
  void line(const std::string& text);
  void update_enabled_locked();
  Machine& machine_;
  std::atomic<bool> enabled_{false};  // tested first, so a disabled trace costs one load
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  int write_errno_ = 0;  // the first failed write's
  bool capture_ = false;
  std::string captured_;
};

}  // namespace pc98
