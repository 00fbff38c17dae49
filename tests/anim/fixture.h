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
#include "support/playback.h"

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

using dyrtest::exit_status_of;

class PlayerFileTest : public dyrtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    std::string name = (std::filesystem::temp_directory_path() / "dyr-stream-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }

  void TearDown() override {
    PlaybackTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A machine of this configuration, with the DOS side and the player state
  // as they are at start-up.
  static void power(const pc98::Config& config) { dyrtest::power_on(config); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string save(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string p = path(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    EXPECT_TRUE(dyrfile::Writer{bytes}.save(p));
    return p;
  }

  // The state parse_command_line leaves: the path and the open stream.
  static void open_animation(const std::string& p) {
    dyrtest::pb().animation_path = p;
    dyrtest::pb().source.file = dos::stream_open_rb(dyrtest::dos(), p.c_str());
    ASSERT_NE(dyrtest::pb().source.file, nullptr) << p;
  }

  // Opens the file, reads its header and loads the stream, as start-up does.
  static void load(const std::string& p) {
    open_animation(p);
    dyr::read_header(dyrtest::pb());
    dyr::load_animation_data(dyrtest::pb());
  }

  static void capture() { testing::internal::CaptureStdout(); }
  static std::string captured() {
    dos::console_flush(dyrtest::dos());
    return testing::internal::GetCapturedStdout();
  }

  std::string dir_;
};

}  // namespace dyrtest
