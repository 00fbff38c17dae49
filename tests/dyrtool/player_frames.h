// The real player as the judge of dyrtool's files: the picture after a
// given number of frames (the file played with its frame count set to it),
// and the timer counts that frame pacing asked for, from the trace.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "format/dyr_format.h"
#include "player/dyrload_process.h"
#include "support/recording_backend.h"

namespace dyrtooltest {

inline std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const std::string& demo_path() {
  static const std::string path = DYR_BUILD_DIR "/demo/DEMO.DYR";
  return path;
}

// The file played for its first `frames` records: the state dump at the end.
inline std::vector<uint8_t> dump_after(std::vector<uint8_t> bytes, uint32_t frames) {
  bytes[dyr::FRAME_COUNT_OFFSET] = static_cast<uint8_t>(frames);
  static int serial = 0;
  const std::string path = dyrtest::fixture_path("frames" + std::to_string(serial++) + ".DYR");
  dyrtest::write_file(path, bytes);
  return e2e::run_dyrload({}, path, {}).dump;
}

// The count of every frame timer started, in order (int 1Ch, AH=02h, CX).
inline std::vector<uint16_t> timer_counts(const std::string& trace) {
  std::vector<uint16_t> counts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" int 1C AX=02") == std::string::npos) continue;
    const size_t cx = line.find("CX=");
    counts.push_back(static_cast<uint16_t>(std::stoul(line.substr(cx + 3, 4), nullptr, 16)));
  }
  return counts;
}

}  // namespace dyrtooltest
