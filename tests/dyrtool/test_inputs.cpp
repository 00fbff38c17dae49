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
#include <fstream>
#include <thread>

#include "dyrtool/cli.h"
#include "dyrtool/info.h"
#include "dyrtool_fixtures.h"
#include "host/dumps.h"
#include "lib/session.h"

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
  EXPECT_TRUE(report.problems.empty()) << report.problems[0].message;
  ASSERT_EQ(report.records.size(), 2u);
  EXPECT_EQ(report.records[1].calls.plane_writes, 4u * 80 * 400);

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
  }
  void TearDown() override {
    finished_ = true;
    if (watchdog_.joinable()) watchdog_.join();
    if (writer_.joinable()) writer_.join();
    fs::remove_all(dir_);
  }

  // Makes the FIFO name, and writes bytes to it, then zeros up to
  // endless_bytes in all, until the reader goes.
  void feed(const std::string& name, std::vector<uint8_t> bytes, uint64_t endless_bytes = 0) {
    path_ = (dir_ / name).string();
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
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

// Runs dyrtool with args; the status, and standard error in message.
int dyrtool_says(std::vector<std::string> args, std::string& message) {
  args.insert(args.begin(), "dyrtool");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const int status = dyrtool::run_cli(static_cast<int>(argv.size()), argv.data());
  ::testing::internal::GetCapturedStdout();
  message = ::testing::internal::GetCapturedStderr();
  return status;
}

std::vector<uint8_t> png_of(int width, int height, uint8_t grey) {
  const std::string path = dyrtest::fixture_path("inputs_frame.png");
  const std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, grey);
  std::string error;
  EXPECT_TRUE(host::write_png_rgb(path, rgb.data(), width, height, error)) << error;
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A regular file is read where its bytes are needed, not copied first: one
// cut shorter while a session has it open reads as a file cut there.
TEST(DyrInput, AFileCutWhileOpenReadsAsCutThere) {
  const std::vector<uint8_t> bytes = largest_one_frame_file();
  const std::string path = dyrtest::fixture_path("inputs_cut_while_open.dyr");
  dyrfile::Writer w;
  w.bytes = bytes;
  w.save(path);
  dyrtool::Session session;
  std::string error;
  ASSERT_TRUE(session.open(path, dyrtool::TimingOptions{}, error, false)) << error;
  ASSERT_FALSE(session.next(dyrtool::RecordRole::first).cut);
  constexpr uint32_t CUT_AT = 400000;  // inside the delta record, far past what is read
  ASSERT_EQ(::truncate(path.c_str(), CUT_AT), 0);

  const dyrtool::RecordInfo delta = session.next(dyrtool::RecordRole::loop_back);
  EXPECT_TRUE(delta.cut);
  EXPECT_LT(delta.calls.plane_writes, 4u * 80 * 400);
  EXPECT_EQ(session.bytes()[CUT_AT - 1], bytes[CUT_AT - 1]);
  size_t gone = CUT_AT;
  while (bytes[gone] == 0) ++gone;
  EXPECT_EQ(session.bytes()[gone], 0);
  EXPECT_EQ(session.bytes().all().size(), CUT_AT);
}

TEST_F(Fifo, IsOpenedOnceAndReadAsTheFile) {
  dyrfile::Writer w = dyrtooltest::small_file(2);
  dyrtooltest::delta_at(w, 10, 5, 0x0F);
  const std::string file = dyrtooltest::save(w, "inputs_fifo.dyr");
  feed("X.DYR", w.bytes);
  dyrtool::InfoReport from_fifo, from_file;
  std::string error;
  ASSERT_TRUE(info(from_fifo, error)) << error;
  EXPECT_FALSE(timed_out_);
  ASSERT_TRUE(dyrtool::build_info(file, from_file, error)) << error;
  from_fifo.path = from_file.path;
  EXPECT_EQ(dyrtool::info_text(from_fifo), dyrtool::info_text(from_file));
}

TEST_F(Fifo, AnEndlessStreamIsRefusedAtTheLargestFileItsHeaderAllows) {
  feed("X.DYR", dyrtooltest::small_file(1).bytes, uint64_t{1} << 30);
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

TEST_F(Fifo, AnEncoderInputIsOpenedOnce) {
  feed("frame.png", png_of(16, 8, 0x80));
  std::string message;
  const int status = dyrtool_says({"encode", path_, "-o", (dir_ / "OUT.DYR").string()}, message);
  finished_ = true;
  EXPECT_EQ(status, 0) << message;
  EXPECT_FALSE(timed_out_);
}

// --- pictures that claim more than the screen ---------------------------------

uint32_t crc32_of(const uint8_t* bytes, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void put32(std::vector<uint8_t>& to, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32_of(body.data(), body.size()));
}

// A PNG of a few dozen bytes whose header claims width x height RGB pixels:
// its image data is an empty stream, damaged for any decoder that gets to it.
std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk(png, "IEND", {});
  return png;
}

void put16(std::vector<uint8_t>& to, uint16_t v) {
  to.push_back(static_cast<uint8_t>(v));
  to.push_back(static_cast<uint8_t>(v >> 8));
}

// A GIF with a logical screen of width x height and a black and a white
// colour, and one image for each entry of colours: a 1x1 pixel of that
// colour, at the top left, with a descriptor of the given size.
std::vector<uint8_t> gif_of(uint16_t width, uint16_t height, const std::vector<uint8_t>& colours,
                            uint16_t image_width = 1, uint16_t image_height = 1) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  put16(gif, width);
  put16(gif, height);
  gif.insert(gif.end(), {0x81, 0, 0});  // a global table of 4 colours
  gif.insert(gif.end(), {0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0});
  for (uint8_t c : colours) {
    gif.push_back(0x2C);
    put16(gif, 0);
    put16(gif, 0);
    put16(gif, image_width);
    put16(gif, image_height);
    gif.push_back(0);
    // Codes of 3 bits from the least significant: clear (4), the colour, end (5).
    const uint16_t codes = static_cast<uint16_t>(4 | c << 3 | 5 << 6);
    gif.insert(gif.end(), {2, 2, static_cast<uint8_t>(codes), static_cast<uint8_t>(codes >> 8), 0});
  }
  gif.push_back(0x3B);
  return gif;
}

std::string save_bytes(const std::vector<uint8_t>& bytes, const std::string& name) {
  dyrfile::Writer w;
  w.bytes = bytes;
  return dyrtooltest::save(w, name);
}

// The size is refused from the header, naming the file, before any frame is
// decoded: the first PNG's pixel data is damaged, and the decoder never gets
// to it.
TEST(EncoderInput, APictureLargerThanTheScreenIsRefusedFromItsHeader) {
  const std::string damaged = save_bytes(png_claiming(16, 8), "inputs_damaged.png");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string says;
  } cases[] = {
      {"inputs_huge.png", png_claiming(60000, 60000),
       "60000x60000 is larger than the 640x400 screen"},
      {"inputs_wide.png", png_claiming(30000, 30000),
       "30000x30000 is larger than the 640x400 screen"},
      {"inputs_huge.gif", gif_of(60000, 60000, {1}),
       "60000x60000 is larger than the 640x400 screen"},
      {"inputs_huge_image.gif", gif_of(16, 8, {1}, 60000, 60000),
       "frame 1 (60000x60000) is larger than the GIF's 16x8 screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = save_bytes(c.bytes, c.name);
    std::vector<std::string> args = {"encode", input, "-o",
                                     dyrtest::fixture_path("inputs_out.dyr")};
    if (input.ends_with(".png")) args.insert(args.begin() + 1, damaged);
    std::string message;
    EXPECT_EQ(dyrtool_says(args, message), 1);
    EXPECT_NE(message.find(input + ": " + c.says), std::string::npos) << message;
  }
  std::string message;
  EXPECT_EQ(
      dyrtool_says({"encode", damaged, "-o", dyrtest::fixture_path("inputs_out.dyr")}, message), 1);
  EXPECT_NE(message.find(damaged + ": a damaged PNG file"), std::string::npos) << message;
}

// Frames that change every time make a record each: the pass is refused at
// the 256th, before any palette is made, while as many equal frames still
// make one record.
TEST(EncoderInput, FramesBeyondWhatAPassHoldsAreRefusedAsTheyAreCounted) {
  std::vector<uint8_t> alternating, equal(300, 1);
  for (int i = 0; i < 300; ++i) alternating.push_back(static_cast<uint8_t>(i % 2));
  std::vector<std::string> pngs;
  const std::vector<uint8_t> black = png_of(8, 8, 0), white = png_of(8, 8, 255);
  for (int i = 0; i < 300; ++i)
    pngs.push_back(save_bytes(i % 2 ? white : black, "inputs_" + std::to_string(i) + ".png"));
  const std::string out = dyrtest::fixture_path("inputs_out.dyr");

  std::string message;
  std::vector<std::string> args = {"encode"};
  args.insert(args.end(), pngs.begin(), pngs.end());
  args.insert(args.end(), {"-o", out});
  EXPECT_EQ(dyrtool_says(args, message), 1);
  EXPECT_NE(message.find("more than 255 records by frame 256 of 300"), std::string::npos)
      << message;

  EXPECT_EQ(
      dyrtool_says({"encode", save_bytes(gif_of(1, 1, alternating), "inputs_300.gif"), "-o", out},
                   message),
      1);
  EXPECT_NE(message.find("more than 255 records by frame 256 of 300"), std::string::npos)
      << message;

  EXPECT_EQ(dyrtool_says({"encode", save_bytes(gif_of(1, 1, equal), "inputs_equal.gif"), "-o", out},
                         message),
            0)
      << message;
  dyrtool::InfoReport report;
  std::string error;
  ASSERT_TRUE(dyrtool::build_info(out, report, error)) << error;
  EXPECT_EQ(report.header.frame_count, 1);
}

}  // namespace
