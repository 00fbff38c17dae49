// Storage selection: the free-memory margin, the page count, the far pieces,
// every reason expanded memory is passed over, the fallbacks to the file,
// and the release at the end.
#include <unistd.h>

#include <sstream>

#include "anim/fixture.h"
#include "pc98/ems.h"
#include "pc98/trace.h"
#include "support/playback.h"

namespace dyrtest {
namespace {

class StorageTest : public PlayerFileTest {
 protected:
  // Powers a machine with this much far memory and these EMS pages, and
  // loads a file with a stream of data_size bytes.
  std::vector<uint8_t> load_with(uint32_t far_bytes, uint16_t ems_pages, uint32_t data_size) {
    pc98::Config c;
    c.far_memory_bytes = far_bytes;
    c.ems_pages = ems_pages;
    power(c);
    std::vector<uint8_t> data = stream_bytes(data_size);
    load(save("ANIM.DYR", animation_file(data)));
    return data;
  }

  static void expect_stream(const std::vector<uint8_t>& data) {
    for (size_t k = 0; k < data.size(); ++k)
      ASSERT_EQ(dyr::read_byte(dyrtest::pb()), data[k]) << "byte " << k;
    EXPECT_EQ(dyr::read_byte(dyrtest::pb()), -1);
  }
};

// The far block needs more than the stream plus 1000 bytes free.
TEST_F(StorageTest, FarMemoryOnlyWithMoreThanTheMargin) {
  constexpr uint32_t DATA = 5000;
  const struct {
    uint32_t free_bytes;
    uint8_t mode;
  } cases[] = {{DATA + 1000, dyr::STORE_EMS},
               {DATA + 1001, dyr::STORE_FAR},
               {DATA, dyr::STORE_EMS},
               {0, dyr::STORE_EMS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    const std::vector<uint8_t> data = load_with(c.free_bytes, 256, DATA);
    EXPECT_EQ(dyrtest::pb().source.storage_mode, c.mode);
    // Preloaded: the file is closed, and the first byte is file offset 102.
    EXPECT_EQ(dos::streams_open(dyrtest::pb().dos), 0);
    EXPECT_EQ(dos::files_open(dyrtest::pb().dos), 0);
    expect_stream(data);
  }
}

// One more page than whole 16000-byte pieces, an exact multiple included.
TEST_F(StorageTest, PageCountHasAPageToSpare) {
  const struct {
    uint32_t data_size;
    uint16_t pages;
  } cases[] = {{0, 1}, {15999, 1}, {16000, 2}, {32000, 3}, {32001, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_size);
    const std::vector<uint8_t> data = load_with(0, 64, c.data_size);
    ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_EMS);
    EXPECT_EQ(dyrtest::pb().source.page_count, c.pages);
    EXPECT_EQ(dyrtest::pb().source.preload_reads, c.pages);
    EXPECT_EQ(dyrtest::pb().machine.ems().free_pages(), 64 - c.pages);
    EXPECT_EQ(dyrtest::pb().source.current_logical_page, 0);
    expect_stream(data);
  }
}

// 60000 bytes a read: twice 60000 takes two, one byte more a third.
TEST_F(StorageTest, FarLoadingReadsInPiecesOf60000) {
  const struct {
    uint32_t data_size;
    uint16_t reads;
  } cases[] = {{0, 0}, {59999, 1}, {60000, 1}, {120000, 2}, {120001, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_size);
    const std::vector<uint8_t> data = load_with(pc98::DEFAULT_FAR_MEMORY, 0, c.data_size);
    ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_FAR);
    EXPECT_EQ(dyrtest::pb().source.preload_reads, c.reads);
    expect_stream(data);
  }
}

// Each reason to pass expanded memory over leaves the file open at record 1,
// with no pages taken.
TEST_F(StorageTest, ExpandedMemoryRefusedFallsBackToTheFile) {
  constexpr uint32_t DATA = 20000;  // needs 2 pages
  struct Case {
    const char* why;
    uint16_t pages;
    uint8_t function;  // forced to fail, 0: none
  };
  const Case cases[] = {
      {"no manager", 0, 0},           {"status fault", 16, 0x40},
      {"free count fault", 16, 0x42}, {"page frame fault", 16, 0x41},
      {"allocation fault", 16, 0x43}, {"too few pages", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    pc98::Config config;
    config.far_memory_bytes = 0;
    config.ems_pages = c.pages;
    power(config);
    if (c.function)
      dyrtest::pb().machine.ems().force_status(c.function, pc98::ems_status::HARDWARE_FAULT);
    const std::vector<uint8_t> data = stream_bytes(DATA);
    load(save("ANIM.DYR", animation_file(data)));
    EXPECT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_FILE);
    EXPECT_EQ(dos::streams_open(dyrtest::pb().dos), 1);
    EXPECT_EQ(dos::files_open(dyrtest::pb().dos), 0);
    EXPECT_EQ(dyrtest::pb().machine.ems().open_handles(), 0);
    EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data[0]);
  }
}

TEST_F(StorageTest, ExactlyEnoughFreePagesAreAccepted) {
  const std::vector<uint8_t> data = load_with(0, 2, 20000);
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_EMS);
  EXPECT_EQ(dyrtest::pb().machine.ems().free_pages(), 0);
  expect_stream(data);
}

// The manager is found by its device name in memory, letters in either case.
TEST_F(StorageTest, ManagerIsFoundByItsDeviceName) {
  const struct {
    const char* name;
    uint8_t mode;
  } cases[] = {{"EMMXXXX0", dyr::STORE_EMS},  {"emmxxxx0", dyr::STORE_EMS},
               {"EmMxXxX0", dyr::STORE_EMS},  {"EMMXXXX1", dyr::STORE_FILE},
               {"EMMXXXXO", dyr::STORE_FILE}, {"EMMQXXX0", dyr::STORE_FILE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc98::Config config;
    config.far_memory_bytes = 0;
    power(config);
    pc98::Machine& m = dyrtest::pb().machine;
    const uint16_t segment = m.peek16(pc98::FarPtr{0, 0x019E});
    for (uint16_t i = 0; i < 8; ++i)
      m.poke(pc98::FarPtr{segment, uint16_t(10 + i)}, uint8_t(c.name[i]));
    const std::vector<uint8_t> data = stream_bytes(100);
    load(save("ANIM.DYR", animation_file(data)));
    EXPECT_EQ(dyrtest::pb().source.storage_mode, c.mode);
    EXPECT_EQ(dyr::read_byte(dyrtest::pb()), data[0]);
  }
}

// The expanded-memory calls go out in the order 40h, 42h, 41h, 43h, then
// the loading's map calls.
TEST_F(StorageTest, ExpandedMemoryCallsComeInOrder) {
  pc98::Config config;
  config.far_memory_bytes = 0;
  power(config);
  dyrtest::pb().machine.trace().capture(true);
  load(save("ANIM.DYR", animation_file(stream_bytes(20000))));
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_EMS);
  std::vector<std::string> calls;
  std::istringstream lines(dyrtest::pb().machine.trace().captured());
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" int 67 AX=");
    if (at != std::string::npos) calls.push_back(line.substr(at + 11, 2) + line.substr(at + 15, 8));
  }
  // AH, then BX; the handle and the physical page are not checked here.
  const std::vector<std::string> expected = {"40 BX=0000", "42 BX=0000", "41 BX=0000",
                                             "43 BX=0002", "44 BX=0000", "44 BX=0000",
                                             "44 BX=0001", "44 BX=0000"};
  EXPECT_EQ(calls, expected);
}

// The directory search failing: the file plays from the stream at record 1.
TEST_F(StorageTest, FileThatCannotBeFoundAgainStaysInTheFile) {
  const std::vector<uint8_t> data = stream_bytes(300);
  open_animation(save("ANIM.DYR", animation_file(data)));
  dyr::read_header(dyrtest::pb());
  ASSERT_EQ(::unlink(dyrtest::pb().animation_path.c_str()), 0);  // the open stream still reads
  dyr::load_animation_data(dyrtest::pb());
  EXPECT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_FILE);
  expect_stream(data);
}

TEST_F(StorageTest, ReleaseGivesBackWhatEachModeHeld) {
  load_with(pc98::DEFAULT_FAR_MEMORY, 16, 1000);
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_FAR);
  ASSERT_TRUE(dos::far_block_allocated(dyrtest::pb().dos));
  dyr::read_byte(dyrtest::pb());  // the cursor has moved: the release goes by the block start
  dyr::release_storage(dyrtest::pb());
  EXPECT_FALSE(dos::far_block_allocated(dyrtest::pb().dos));

  load_with(0, 16, 1000);
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_EMS);
  ASSERT_EQ(dyrtest::pb().machine.ems().open_handles(), 1);
  dyr::release_storage(dyrtest::pb());
  EXPECT_EQ(dyrtest::pb().machine.ems().open_handles(), 0);
  EXPECT_EQ(dyrtest::pb().machine.ems().free_pages(), 16);

  load_with(0, 0, 1000);
  ASSERT_EQ(dyrtest::pb().source.storage_mode, dyr::STORE_FILE);
  ASSERT_EQ(dos::streams_open(dyrtest::pb().dos), 1);
  dyr::release_storage(dyrtest::pb());
  EXPECT_EQ(dos::streams_open(dyrtest::pb().dos), 0);
}

}  // namespace
}  // namespace dyrtest
