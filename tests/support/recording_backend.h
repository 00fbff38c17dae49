// A back end for tests: fills the four operation slots with procedures that
// record every call, in order, and keep planes and a palette of their own.
// Also: a fixture stream for the byte source, and a capture of console bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/backend.h"

namespace dyrtest {

struct BackendCall {
  enum Kind : uint8_t { put, xor_, palette, timer };
  Kind kind = put;
  uint16_t plane = 0;   // put, xor_; palette: the register number
  uint16_t offset = 0;  // put, xor_
  uint8_t value = 0;    // put, xor_
  dyr::ColourRecord colour;
  uint16_t count = 0;               // timer
  uint8_t frame_done_at_start = 0;  // timer: frame_done when the timer was started

  bool operator==(const BackendCall& o) const {
    return kind == o.kind && plane == o.plane && offset == o.offset && value == o.value &&
           colour.red == o.colour.red && colour.green == o.colour.green &&
           colour.blue == o.colour.blue && count == o.count;
  }
};

BackendCall put_call(uint16_t plane, uint16_t offset, uint8_t value);
BackendCall xor_call(uint16_t plane, uint16_t offset, uint8_t value);
BackendCall palette_call(uint16_t index, uint8_t red, uint8_t green, uint8_t blue);
BackendCall timer_call(uint16_t count);

struct Recording {
  std::vector<BackendCall> calls;
  // Planes over the whole 16-bit offset range, so nothing is dropped.
  std::array<std::array<uint8_t, 65536>, 4> planes{};
  std::array<dyr::ColourRecord, 16> palette{};
  // When set, a started timer runs out at once (its completion sets
  // frame_done); otherwise frame_done stays 0 until complete_timer().
  bool timers_run_out_at_once = true;

  std::vector<BackendCall> of_kind(BackendCall::Kind kind) const;
};

Recording& recording();

// Clears the recording and fills the slots of the test's playback (pb())
// with the recording procedures; machine_kind is what finish_playback reads.
void install_recording_backend(uint8_t machine_kind = dyr::MACHINE_STANDARD);
// The completion of the timer that was started last.
void complete_timer();

// Writes bytes to a fixture file and opens it as the byte source's stream
// of the test's playback (STORE_FILE), positioned at its first byte.
void feed_stream(const std::vector<uint8_t>& bytes);

// This process's own scratch folder under the temporary folder (TMPDIR),
// removed when the process ends, and a path for a fixture file in it.
std::string scratch_folder();
std::string fixture_path(const std::string& name);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Captures what is written to a file descriptor between construction and
// take(): standard output (the console, put in raw mode) or standard error
// (warnings).
class ConsoleCapture {
 public:
  explicit ConsoleCapture(int fd = 1);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  // Stops capturing and returns the bytes.
  std::string take();

 private:
  int fd_ = 1;
  int saved_fd_ = -1;
  int file_fd_ = -1;
  std::string path_;
};

}  // namespace dyrtest
