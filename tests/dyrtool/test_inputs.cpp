// How dyrtool reads its inputs: once, header first, and never past what the
// input can need, whatever the input claims or however long it goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "dyrtool/info.h"
#include "dyrtool_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The largest file of one frame: a full-screen picture, then a loop-back
// delta record that writes every plane byte of the screen with a run of its
// own, each with a word advance.
std::vector<uint8_t> largest_one_frame_file() {
  dyrfile::Writer w;
  w.header(640, 400, 1);
  std::array<std::vector<uint8_t>, 4> planes;
  for (auto& p : planes) p.assign(80 * 400, 0x55);
  w.record(5, 0).full_picture(0, 0, 639, 399, planes, dyrtooltest::test_palette());
  w.record(5, dyr::RECORD_DELTA);
  for (uint32_t at = 0; at < 80 * 400; ++at)
    for (uint8_t plane = 0; plane < 4; ++plane) {
      const uint8_t advance = plane == 0 && at > 0 ? 1 : 0;
      w.byte(static_cast<uint8_t>(0xF0 | 8 >> plane)).byte(advance).byte(0).byte(0xAA);
    }
  w.byte(0).byte(0xFF);
  for (int i = 0; i < 48; ++i) w.byte(static_cast<uint8_t>(i % 16));
  return w.bytes;
}

TEST(DyrInput, TheLargestFileOfAFrameCountIsReadAndOneByteMoreIsRefused) {
  std::vector<uint8_t> bytes = largest_one_frame_file();
  ASSERT_EQ(bytes.size(), dyr::max_file_bytes(1));
  const std::string path = dyrtest::fixture_path("inputs_largest.dyr");
  dyrfile::Writer w;
  w.bytes = bytes;
  w.save(path);
  dyrtool::InfoReport report;
  std::string error;
  ASSERT_TRUE(dyrtool::build_info(path, report, error)) << error;
  EXPECT_TRUE(report.problems.empty()) << report.problems[0];
  ASSERT_EQ(report.records.size(), 2u);
  EXPECT_EQ(report.records[1].info.calls.plane_writes, 4u * 80 * 400);

  w.bytes.push_back(0);
  w.save(path);
  EXPECT_FALSE(dyrtool::build_info(path, report, error));
  EXPECT_EQ(error, "longer than any DYR file of 1 frame can be (more than 640216 bytes)");
}

// A FIFO in a folder of its own, and a writer that feeds it from a thread. A
// watchdog opens the FIFO itself once the reader has taken too long, so that
// a reader stuck in a second open comes back (and the test fails) instead of
// hanging.
class Fifo : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // the writer sees EPIPE when the reader stops
    std::string templ = (fs::temp_directory_path() / "dyrtool_fifo_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    path_ = (dir_ / "X.DYR").string();
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  }
  void TearDown() override {
    finished_ = true;
    if (watchdog_.joinable()) watchdog_.join();
    if (writer_.joinable()) writer_.join();
    fs::remove_all(dir_);
  }

  // Writes bytes, then zeros up to endless_bytes in all, until the reader goes.
  void feed(std::vector<uint8_t> bytes, uint64_t endless_bytes = 0) {
    writer_ = std::thread([this, bytes, endless_bytes] {
      const int fd = ::open(path_.c_str(), O_WRONLY);
      if (fd < 0) return;
      const std::vector<uint8_t> zeros(1 << 16, 0);
      size_t at = 0;
      while (!finished_) {
        const uint8_t* from = at < bytes.size() ? bytes.data() + at : zeros.data();
        const size_t n = at < bytes.size() ? bytes.size() - at : zeros.size();
        if (at >= bytes.size() && at >= endless_bytes) break;
        const ssize_t r = ::write(fd, from, n);
        if (r <= 0) break;
        at += static_cast<size_t>(r);
        written_ = at;
      }
      ::close(fd);
    });
    watchdog_ = std::thread([this] {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!finished_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
      if (finished_) return;
      timed_out_ = true;
      const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);  // ends a blocked open
      std::this_thread::sleep_for(100ms);
      if (fd >= 0) ::close(fd);
    });
  }

  bool info(dyrtool::InfoReport& report, std::string& error) {
    const bool ok = dyrtool::build_info(path_, report, error);
    finished_ = true;
    return ok;
  }

  fs::path dir_;
  std::string path_;
  std::thread writer_, watchdog_;
  std::atomic<bool> finished_{false}, timed_out_{false};
  std::atomic<uint64_t> written_{0};
};

TEST_F(Fifo, IsOpenedOnceAndReadAsTheFile) {
  dyrfile::Writer w = dyrtooltest::small_file(2);
  dyrtooltest::delta_at(w, 10, 5, 0x0F);
  const std::string file = dyrtooltest::save(w, "inputs_fifo.dyr");
  feed(w.bytes);
  dyrtool::InfoReport from_fifo, from_file;
  std::string error;
  ASSERT_TRUE(info(from_fifo, error)) << error;
  EXPECT_FALSE(timed_out_);
  ASSERT_TRUE(dyrtool::build_info(file, from_file, error)) << error;
  from_fifo.path = from_file.path;
  EXPECT_EQ(dyrtool::info_text(from_fifo), dyrtool::info_text(from_file));
}

TEST_F(Fifo, AnEndlessStreamIsRefusedAtTheLargestFileItsHeaderAllows) {
  feed(dyrtooltest::small_file(1).bytes, uint64_t{1} << 30);
  dyrtool::InfoReport report;
  std::string error;
  EXPECT_FALSE(info(report, error));
  EXPECT_FALSE(timed_out_);
  EXPECT_EQ(error, "longer than any DYR file of 1 frame can be (more than 640216 bytes)");
  writer_.join();
  // The reader stopped one byte past the limit: what the writer got rid of
  // beyond that is the pipe's buffer and one write.
  EXPECT_LT(written_, dyr::max_file_bytes(1) + (4u << 20));
}

TEST(DyrInput, AnEndlessStreamThatIsNoDyrFileIsRefusedAtItsMagic) {
  const fs::path link = fs::path(dyrtest::fixture_path("inputs_zero.DYR"));
  fs::remove(link);
  fs::create_symlink("/dev/zero", link);
  dyrtool::InfoReport report;
  std::string error;
  EXPECT_FALSE(dyrtool::build_info(link.string(), report, error));
  EXPECT_NE(error.find("not a DYR file (it starts with \"\\x00\\x00"), std::string::npos) << error;
}

}  // namespace
