// The buffered stream, DOS names, the directory search and low-level reads
// into simulated memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "pc98/machine.h"
#include "support/playback.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dyrtest::power_on(pc98::Config{});
    std::string templ = (fs::temp_directory_path() / "dyr_files_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a file under the test's directory, making its directories.
  std::string write(const std::string& relative, const std::vector<uint8_t>& bytes) {
    fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  std::string path(const std::string& relative) const { return (dir_ / relative).string(); }

  fs::path dir_;
};

// --- buffered stream --------------------------------------------------------------

void check_tell_and_seek(dos::Stream* s, const std::vector<uint8_t>& bytes);

TEST_F(FilesTest, EndOfFileIsStickyForBytesWordsAndReads) {
  dos::Stream* s = dos::stream_open_rb(dyrtest::dos(), write("a.dyr", {0x41}).c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::stream_getc(s), 0x41);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dos::stream_getc(s), -1) << "call " << i;
  EXPECT_EQ(dos::stream_getw(s), 0xFFFF);
  uint8_t buffer[4] = {};
  EXPECT_EQ(dos::stream_read(s, buffer, sizeof buffer), 0u);
  EXPECT_EQ(dos::stream_tell(s), 1);
  dos::stream_close(dyrtest::dos(), s);
}

TEST_F(FilesTest, WordWithOneByteLeftConsumesItAndGivesFFFF) {
  dos::Stream* s = dos::stream_open_rb(dyrtest::dos(), write("a.dyr", {1, 2, 3}).c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::stream_getw(s), 513);  // the first byte is the low half
  EXPECT_EQ(dos::stream_getw(s), 0xFFFF);
  EXPECT_EQ(dos::stream_tell(s), 3);
  EXPECT_EQ(dos::stream_getc(s), -1);
  dos::stream_close(dyrtest::dos(), s);
}

TEST_F(FilesTest, HighBytesComeBackAsUnsigned) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  all.push_back(0x80);
  all.push_back(0xFF);
  dos::Stream* s = dos::stream_open_rb(dyrtest::dos(), write("a.dyr", all).c_str());
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dos::stream_getc(s), i);
  EXPECT_EQ(dos::stream_getw(s), 0xFF80);
  dos::stream_close(dyrtest::dos(), s);
}

// A stream that reported its file position (the host's) instead of the next
// byte's would give a figure a buffer ahead; a seek that kept the buffer or the
// end mark would give stale bytes. A stream over a file and one over the same
// bytes in memory answer alike.
TEST_F(FilesTest, TellAndSeekCountOnlyTheBytesHandedOut) {
  constexpr size_t N = 2 * dos::STREAM_BUFFER_BYTES + 1808;  // several buffers' worth
  const std::vector<uint8_t> bytes = pattern(N);
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "file");
    dos::Stream* s = in_memory ? dos::stream_open_memory(dyrtest::dos(), bytes.data(), bytes.size())
                               : dos::stream_open_rb(dyrtest::dos(), write("a.dyr", bytes).c_str());
    ASSERT_NE(s, nullptr);
    check_tell_and_seek(s, bytes);
    dos::stream_close(dyrtest::dos(), s);
    EXPECT_EQ(dos::streams_open(dyrtest::dos()), 0);
  }
}

void check_tell_and_seek(dos::Stream* s, const std::vector<uint8_t>& bytes) {
  constexpr size_t B = dos::STREAM_BUFFER_BYTES;
  const size_t N = bytes.size();
  for (int i = 0; i < 10; ++i) dos::stream_getc(s);
  EXPECT_EQ(dos::stream_tell(s), 10);

  std::vector<uint8_t> got(5000);
  ASSERT_EQ(dos::stream_read(s, got.data(), got.size()), got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 10));
  EXPECT_EQ(dos::stream_tell(s), 5010);

  ASSERT_TRUE(dos::stream_seek_set(s, 3));
  EXPECT_EQ(dos::stream_getc(s), bytes[3]);
  EXPECT_EQ(dos::stream_tell(s), 4);

  // A word that straddles two buffer fills, and single bytes across the
  // next fill, each counted as it is handed out.
  ASSERT_TRUE(dos::stream_seek_set(s, B - 1));
  EXPECT_EQ(dos::stream_getw(s), bytes[B - 1] | (bytes[B] << 8));
  ASSERT_TRUE(dos::stream_seek_set(s, 2 * B - 2));
  for (size_t i = 2 * B - 2; i < 2 * B + 2; ++i) {
    EXPECT_EQ(dos::stream_getc(s), bytes[i]) << i;
    EXPECT_EQ(dos::stream_tell(s), static_cast<int32_t>(i + 1));
  }

  // Read to the end, then a seek back makes the stream readable again.
  std::vector<uint8_t> rest(N);
  EXPECT_EQ(dos::stream_read(s, rest.data(), rest.size()), N - (2 * B + 2));
  EXPECT_EQ(dos::stream_getc(s), -1);
  EXPECT_EQ(dos::stream_getc(s), -1) << "the end stays";
  EXPECT_EQ(dos::stream_tell(s), static_cast<int32_t>(N));
  ASSERT_TRUE(dos::stream_seek_set(s, N - 2));
  EXPECT_EQ(dos::stream_getc(s), bytes[N - 2]);
  EXPECT_EQ(dos::stream_getc(s), bytes[N - 1]);
  EXPECT_EQ(dos::stream_getc(s), -1);

  EXPECT_FALSE(dos::stream_seek_set(s, -1));
}

TEST_F(FilesTest, StreamsThatCannotBeOpened) {
  fs::create_directories(dir_ / "DIR.DYR");
  for (const std::string& name :
       {path("missing.dyr"), path("DIR.DYR"), path("dir.dyr"), std::string()}) {
    EXPECT_EQ(dos::stream_open_rb(dyrtest::dos(), name.c_str()), nullptr) << name;
    EXPECT_EQ(dos::file_open_read_only(dyrtest::dos(), name.c_str()), -1) << name;
  }
  EXPECT_EQ(dos::streams_open(dyrtest::dos()), 0);
  EXPECT_EQ(dos::files_open(dyrtest::dos()), 0);
}

// Each machine's DOS layer has files of its own, and its end closes them.
TEST_F(FilesTest, EachDosLayerClosesItsOwnStreamsAndHandlesAtItsEnd) {
  std::string name = write("a.dyr", {1, 2});
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  pc98::Machine machine(dyrtest::test_config());
  const auto before = descriptors();
  {
    dos::Dos other(machine);
    ASSERT_NE(dos::stream_open_rb(other, name.c_str()), nullptr);
    ASSERT_GE(dos::file_open_read_only(other, name.c_str()), 0);
    EXPECT_EQ(dos::streams_open(other), 1);
    EXPECT_EQ(dos::files_open(other), 1);
    EXPECT_EQ(dos::streams_open(dyrtest::dos()), 0);
    EXPECT_EQ(dos::files_open(dyrtest::dos()), 0);
    EXPECT_EQ(descriptors(), before + 2);
  }
  EXPECT_EQ(descriptors(), before);
}

// --- names ----------------------------------------------------------------------

struct NameCase {
  const char* name;
  const char* on_disk;
  const char* asked;
};

class NameTest : public FilesTest, public testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, OpensAsDosWould) {
  const NameCase& c = GetParam();
  std::string on_disk = write(c.on_disk, {0x5A});
  std::string asked = dir_.string() + "/" + c.asked;
  EXPECT_EQ(dos::resolve_name(asked.c_str()), on_disk);
  dos::Stream* s = dos::stream_open_rb(dyrtest::dos(), asked.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::stream_getc(s), 0x5A);
  dos::stream_close(dyrtest::dos(), s);
  uint32_t size = 0;
  EXPECT_TRUE(dos::find_first(asked.c_str(), 0, size));
  EXPECT_EQ(size, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTest,
    testing::Values(NameCase{"other_case", "ANIM.dyr", "anim.DYR"},
                    NameCase{"same_case", "anim.dyr", "anim.dyr"},
                    NameCase{"backslashes", "dir/SUB/X.DYR", "Dir\\Sub\\x.dyr"},
                    NameCase{"mixed_separators", "dir/SUB/X.DYR", "dir/sub\\X.DYR"},
                    NameCase{"every_part_in_case", "a/B/c.dyr", "A\\b\\C.Dyr"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(FilesTest, SeveralMatchesChooseTheSameOneEveryTime) {
  write("anim.dyr", {'a'});
  write("ANIM.DYR", {'B'});
  write("Anim.dyr", {'c'});
  fs::create_directories(dir_ / "X.DYR");  // a directory loses to a file
  write("x.dyr", {'x'});
  std::ofstream(dir_ / "SUB");  // smallest in byte order, but a file is never a directory part
  write("Sub/F.DYR", {'s'});
  fs::create_directories(dir_ / "sub" / "other");

  auto first_byte = [&](const char* relative) {
    std::string name = dir_.string() + "/" + relative;
    dos::Stream* s = dos::stream_open_rb(dyrtest::dos(), name.c_str());
    if (s == nullptr) return -2;
    int b = dos::stream_getc(s);
    dos::stream_close(dyrtest::dos(), s);
    return b;
  };
  EXPECT_EQ(first_byte("Anim.dyr"), 'c');  // exactly as written
  EXPECT_EQ(first_byte("aNiM.DyR"), 'B');  // else the smallest name in byte order
  EXPECT_EQ(first_byte("X.dyr"), 'x');
  // Of the directories "Sub" and "sub", "Sub" comes first in byte order.
  EXPECT_EQ(first_byte("sUb\\f.dyr"), 's');
}

TEST_F(FilesTest, NameThatMatchesNothingComesBackAsWritten) {
  std::string asked = dir_.string() + "\\No\\Such.dyr";
  EXPECT_EQ(dos::resolve_name(asked.c_str()), dir_.string() + "/No/Such.dyr");
}

// --- directory search -----------------------------------------------------------

TEST_F(FilesTest, FindFirstFindsOnlyNormalFiles) {
  write("big.dyr", pattern(70000));
  write("empty.dyr", {});
  fs::create_directories(dir_ / "folder.dyr");
  struct Case {
    const char* name;
    bool found;
    uint32_t size;
  };
  for (const Case& c :
       {Case{"big.dyr", true, 70000}, Case{"BIG.DYR", true, 70000}, Case{"empty.dyr", true, 0},
        Case{"folder.dyr", false, 0}, Case{"missing.dyr", false, 0}}) {
    uint32_t size = 12345;
    EXPECT_EQ(dos::find_first(path(c.name).c_str(), 0, size), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(size, c.size) << c.name;
    }
  }
}

// --- low-level access -------------------------------------------------------------

// Reads into simulated memory in the loader's 60000-byte pieces; the last is
// short, and nothing beyond the bytes read is touched.
TEST_F(FilesTest, FarReadsFillSimulatedMemoryAndEndShort) {
  const std::vector<uint8_t> bytes = pattern(130000);
  int h = dos::file_open_read_only(dyrtest::dos(), write("a.dyr", bytes).c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos::files_open(dyrtest::dos()), 1);

  const uint32_t base = uint32_t{pc98::layout::FAR_ARENA_SEG} << 4;
  auto& m = dyrtest::pb().machine;
  for (uint32_t a = base; a < base + 140002; ++a) m.write8(a, 0xEE);  // canaries
  const uint16_t expected[] = {60000, 60000, 10000, 0};
  uint32_t offset = 0;
  for (uint16_t want : expected) {
    pc98::FarPtr dst = pc98::FarPtr::from_linear(base + 1 + offset);
    EXPECT_EQ(dos::file_read_far(dyrtest::dos(), h, dst, 60000), want) << "at " << offset;
    offset += want;
  }
  std::vector<uint8_t> got(130000);
  m.read_block(pc98::FarPtr::from_linear(base + 1), got.data(), got.size());
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(m.read8(base), 0xEE);
  EXPECT_EQ(m.read8(base + 1 + 130000), 0xEE);

  dos::file_close(dyrtest::dos(), h);
  EXPECT_EQ(dos::files_open(dyrtest::dos()), 0);
  EXPECT_EQ(dos::file_read_far(dyrtest::dos(), h, pc98::FarPtr{0x2000, 0}, 10),
            0);  // a closed handle reads nothing
}

TEST_F(FilesTest, HandlesAreSmallAndReused) {
  std::string name = write("a.dyr", {1, 2, 3});
  int a = dos::file_open_read_only(dyrtest::dos(), name.c_str());
  int b = dos::file_open_read_only(dyrtest::dos(), name.c_str());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_LT(b, 256);
  dos::file_close(dyrtest::dos(), a);
  EXPECT_EQ(dos::file_open_read_only(dyrtest::dos(), name.c_str()), a);
}

// The page frame is bank-switched: bytes read into it belong to whichever
// logical page is mapped, so the read must go through the machine's map.
TEST_F(FilesTest, FarReadIntoThePageFrameLandsInTheMappedPage) {
  const std::vector<uint8_t> bytes = pattern(200);
  int h = dos::file_open_read_only(dyrtest::dos(), write("a.dyr", bytes).c_str());
  ASSERT_GE(h, 0);
  auto& m = dyrtest::pb().machine;
  pc98::Regs r;
  r.set_ah(0x43);
  r.bx = 2;
  m.int86(0x67, r);
  ASSERT_EQ(r.ah(), 0);
  const uint16_t handle = r.dx;
  auto map = [&](uint16_t logical) {
    pc98::Regs q;
    q.set_ah(0x44);
    q.set_al(0);
    q.bx = logical;
    q.dx = handle;
    m.int86(0x67, q);
    ASSERT_EQ(q.ah(), 0);
  };
  const pc98::FarPtr frame{pc98::layout::EMS_FRAME_SEG, 0};
  map(0);
  ASSERT_EQ(dos::file_read_far(dyrtest::dos(), h, frame, 100), 100);
  map(1);
  ASSERT_EQ(dos::file_read_far(dyrtest::dos(), h, frame, 100), 100);
  std::vector<uint8_t> got(100);
  map(0);
  m.read_block(frame, got.data(), got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
  map(1);
  m.read_block(frame, got.data(), got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 100));
  dos::file_close(dyrtest::dos(), h);
}

}  // namespace
