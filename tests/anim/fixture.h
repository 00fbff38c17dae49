// What the header, byte source, storage and command-line tests share: a fresh
// machine and player state for every test, exits caught as exceptions, the
// console's bytes captured from standard output, and fixture files in a
// temporary directory of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/byte_source.h"
#include "anim/header.h"
#include "anim/storage.h"
#include "common/dyr_writer.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "player/options.h"
#include "player/state.h"

namespace dyrtest {

// Stream bytes that tell positions apart: neighbours differ, and so do the
// same offsets of different pages and segments.
inline uint8_t pattern(uint32_t k) {
  return static_cast<uint8_t>(k * 131 + (k >> 8) * 7 + (k >> 16) * 3 + 0x55);
}

inline std::vector<uint8_t> stream_bytes(uint32_t n) {
  std::vector<uint8_t> out(n);
  for (uint32_t k = 0; k < n; ++k) out[k] = pattern(k);
  return out;
}

// A header (80 x 400, one frame) followed by the stream bytes.
inline std::vector<uint8_t> animation_file(const std::vector<uint8_t>& stream) {
  dyrfile::Writer w;
  w.header(640, 400, 1);
  w.raw(stream);
  return w.bytes;
}

// Runs f and gives the exit status it ended the process with, or -1 when it
// returned.
template <typename F>
int exit_status_of(F&& f) {
  try {
    f();
  } catch (const dos::ProcessExit& e) {
    return e.status;
  }
  return -1;
}

class PlayerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    power(pc98::Config{});
    dos::set_exit_hook([](int status) { throw dos::ProcessExit{status}; });
    std::string name = (std::filesystem::temp_directory_path() / "dyr-stream-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }

  void TearDown() override {
    dos::set_exit_hook(nullptr);
    dos::reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A machine of this configuration, with the DOS side and the player state
  // as they are at start-up.
  static void power(const pc98::Config& config) {
    pc98::power_on(config);
    dos::reset();
    dyr::reset_state();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string save(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string p = path(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    EXPECT_TRUE(dyrfile::Writer{bytes}.save(p));
    return p;
  }

  // The state parse_command_line leaves: the path and the open stream.
  static void open_animation(const std::string& p) {
    dyr::animation_path = p;
    dyr::source.file = dos::stream_open_rb(p.c_str());
    ASSERT_NE(dyr::source.file, nullptr) << p;
  }

  // Opens the file, reads its header and loads the stream, as start-up does.
  static void load(const std::string& p) {
    open_animation(p);
    dyr::read_header();
    dyr::load_animation_data();
  }

  static void capture() { testing::internal::CaptureStdout(); }
  static std::string captured() {
    dos::console_flush();
    return testing::internal::GetCapturedStdout();
  }

  std::string dir_;
};

}  // namespace dyrtest
