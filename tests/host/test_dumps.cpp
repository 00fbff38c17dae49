// The state dump's layout read straight from the hardware of either machine,
// and the PNG writers, read back with libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "display/backend_fixture.h"
#include "host/dumps.h"
#include "host/render.h"
#include "support/playback.h"

namespace {

namespace fs = std::filesystem;
using dyr_test::fresh_machine;
using dyr_test::machine_config;

// Checks that a state dump has the same layout whichever machine it is taken from, and that the
// PNG writers produce files which libpng reads back to the same pixels. The fixture sets up a
// standard machine and a temporary folder before a test and removes the folder after it. The
// machine is shared state reached through the playback, so the high-resolution test first replaces
// it and only then takes its reference. The two layout tests put the same marks into different
// hardware and pass the dump to one common check.
class DumpTest : public testing::Test {
 protected:
  void SetUp() override {
    fresh_machine(machine_config(pc98::MachineKind::standard));
    // mkdtemp fills in the six X characters in place, so it needs a writable string that ends with
    // them.
    std::string templ = (fs::temp_directory_path() / "dyr_dumps_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// What the hardware holds, written without the back ends: a byte of each
// plane (player numbering) and palette entry 2 as levels 1, 2, 3.
struct Marks {
  int plane;
  uint16_t offset;
  uint8_t value;
};
// The offsets catch different mistakes: the first byte of a plane, the last one (31999), and byte
// 80, where the second row of 640 pixels starts. The values differ, so two swapped planes cannot
// pass.
constexpr Marks MARKS[] = {{0, 0, 0x11}, {1, 1, 0x22}, {2, 31999, 0x33}, {3, 80, 0x44}};

void check_layout(const std::vector<uint8_t>& dump) {
  // Four planes of 32000 bytes and 16 palette entries of 3 bytes make 128048. The assertion leaves
  // this helper on a wrong size, before the indexing below could run past the end.
  ASSERT_EQ(dump.size(), 128048u);
  // Plane 2, offset 31999 is looked for at 2 * 32000 + 31999 = 95999, the last byte before plane
  // 3.
  for (const Marks& m : MARKS) EXPECT_EQ(dump[m.plane * 32000 + m.offset], m.value);
  // With the four marks found, the count of zeros shows that nothing else was written into the
  // planes, such as a second copy of a mark.
  EXPECT_EQ(std::count(dump.begin(), dump.begin() + 128000, 0), 128000 - 4);
  std::vector<uint8_t> palette(dump.begin() + 128000, dump.end());
  std::vector<uint8_t> expected(48);
  // Entry 2 starts at 2 * 3 = 6 in the palette part. The other 45 bytes must stay zero.
  expected[6] = 1;
  expected[7] = 2;
  expected[8] = 3;
  EXPECT_EQ(palette, expected);
}

TEST_F(DumpTest, StandardLayoutFromTheHardware) {
  pc98::Machine& m = dyrtest::pb().machine;
  // Indexed by the player's plane number, which runs against the order of the addresses: plane 0
  // is at E000 and plane 3 at A800.
  const uint16_t segments[4] = {0xE000, 0xB800, 0xB000, 0xA800};
  for (const Marks& mark : MARKS)
    m.poke(pc98::FarPtr{segments[mark.plane], mark.offset}, mark.value);
  // Port A8 selects the palette entry that the next three writes change, so it has to come first.
  // The levels go out in the order in which the dump stores them.
  m.out8(0xA8, 2);
  m.out8(0xAC, 1);
  m.out8(0xAA, 2);
  m.out8(0xAE, 3);
  check_layout(host::state_dump(m));
}

// On the high-resolution machine hardware plane n holds hardware colour bit
// n, and the service's palette is numbered by hardware colour: the dump maps
// both back, so it matches the standard machine's.
TEST_F(DumpTest, HiresLayoutMappedBack) {
  fresh_machine(machine_config(pc98::MachineKind::hires));
  pc98::Machine& m = dyrtest::pb().machine;
  const int hardware_plane[4] = {3, 1, 0, 2};
  for (const Marks& mark : MARKS) {
    // The four planes share one address range here, so the mask that selects the plane must be
    // written before the data byte. Mark plane 0 goes to hardware plane 3, mask 8; mark plane 2
    // goes to hardware plane 0, mask 1.
    m.poke(pc98::FarPtr{0xC000, 0xFF81}, static_cast<uint8_t>(1 << hardware_plane[mark.plane]));
    m.poke(pc98::FarPtr{0xC000, mark.offset}, mark.value);
  }
  // Player colour 2 is hardware colour 1.
  const uint8_t block[8] = {6, 0, 1, 0, 0, 0x10, 0x20, 0x30};
  const pc98::FarPtr at{pc98::layout::STACK_SEG, 0x100};
  m.write_block(at, block, sizeof block);
  // The service finds the block through DS:DI, so the block has to be in the machine's memory
  // before the interrupt. Its levels 0x10, 0x20 and 0x30 must come back from the dump as 1, 2 and
  // 3.
  pc98::Regs r{};
  r.ax = 0x8300;
  r.ds = at.seg;
  r.di = at.off;
  m.int86(0x92, r);
  check_layout(host::state_dump(m));
}

TEST_F(DumpTest, StateDumpFileAndItsErrors) {
  // A byte other than zero makes the comparison below depend on the contents of the screen memory
  // and not just on the file's length.
  dyrtest::pb().machine.poke(pc98::FarPtr{0xB800, 5}, 0x5A);
  std::string error;
  ASSERT_TRUE(host::write_state_dump(dyrtest::pb().machine, path("state.bin"), error)) << error;
  std::ifstream in(path("state.bin"), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(bytes, host::state_dump(dyrtest::pb().machine));

  const std::string missing = path("no/such/dir/state.bin");
  EXPECT_FALSE(host::write_state_dump(dyrtest::pb().machine, missing, error));
  // The message must hold both the full path and the system's own reason.
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// Reads a PNG as 8-bit RGB with libpng's simplified API.
std::vector<uint8_t> read_png(const std::string& file, int& width, int& height, bool& colormap) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // On failure the result is empty and width and height keep the caller's values, which is why the
  // callers start them at 0.
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  // The flag must be read before the next line replaces the format: afterwards it would describe
  // the requested output and not the file.
  colormap = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  image.format = PNG_FORMAT_RGB;
  // The size follows from the format just set, so the order matters: 3 by 2 pixels in RGB need 18
  // bytes.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

TEST_F(DumpTest, PngWritersRoundTrip) {
  std::string error;
  // The second row is the first one reversed, so a writer that repeats a row or mixes up width and
  // height gives other pixels.
  const uint8_t indexes[6] = {0, 1, 2, 2, 1, 0};
  const std::vector<host::Rgb> palette = {{1, 2, 3}, {255, 0, 128}, {17, 34, 51}};
  ASSERT_TRUE(host::write_png_indexed(path("i.png"), indexes, 3, 2, palette, error)) << error;
  int w = 0, h = 0;
  bool colormap = false;
  std::vector<uint8_t> rgb = read_png(path("i.png"), w, h, colormap);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_TRUE(colormap);
  ASSERT_EQ(rgb.size(), 18u);
  for (int i = 0; i < 6; ++i) {
    const host::Rgb& c = palette[indexes[i]];
    EXPECT_EQ((host::Rgb{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]}), c) << "pixel " << i;
  }

  const uint8_t direct[2 * 1 * 3] = {10, 20, 30, 40, 50, 60};
  ASSERT_TRUE(host::write_png_rgb(path("d.png"), direct, 2, 1, error)) << error;
  rgb = read_png(path("d.png"), w, h, colormap);
  // The flag is still true from the indexed file, so this also fails if the second file could not
  // be opened.
  EXPECT_FALSE(colormap);
  EXPECT_EQ(rgb, std::vector<uint8_t>(std::begin(direct), std::end(direct)));
}

TEST_F(DumpTest, ScreenPngIsTheMonitorPicture) {
  dyr::start_display(dyrtest::pb());
  // Sets the first eight pixels of plane 0 to 11110000. Plane 0 is colour bit 3, so the lit pixels
  // have colour 8, the entry changed on the next line. With the text after it, the picture has
  // both graphics and characters.
  dyr::put_plane_byte(dyrtest::pb(), 0, 0, 0xF0);
  dyr::set_palette_entry(dyrtest::pb(), 8, {15, 8, 1});
  dos::console_write(dyrtest::pb().dos, "Hi");
  std::string error;
  ASSERT_TRUE(host::write_screen_png(dyrtest::pb().machine, path("s.png"), error)) << error;
  int w = 0, h = 0;
  bool colormap = false;
  const std::vector<uint8_t> rgb = read_png(path("s.png"), w, h, colormap);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  std::vector<uint8_t> monitor;
  host::render_monitor(dyrtest::pb().machine, monitor);
  // A plain comparison keeps a failure from printing two vectors of 768000 bytes.
  EXPECT_TRUE(rgb == monitor);
}

TEST_F(DumpTest, PngErrorsNameTheFileAndTheFault) {
  const uint8_t pixels[4] = {0, 1, 2, 3};
  const std::vector<host::Rgb> two = {{0, 0, 0}, {255, 255, 255}};
  struct Case {
    std::string file;
    const char* fault;
    std::function<bool(const std::string&, std::string&)> write;
  };
  // The lambdas hold references to the pixels and the palette above, which outlive the loop that
  // calls them. The second case fails because pixels 2 and 3 have no entry in a palette of two
  // colours, the third because its width is 0.
  const Case cases[] = {
      {path("missing/x.png"), "No such file",
       [&](const std::string& f, std::string& e) {
         return host::write_png_rgb(f, pixels, 1, 1, e);
       }},
      {path("p.png"), "outside the palette",
       [&](const std::string& f, std::string& e) {
         return host::write_png_indexed(f, pixels, 2, 2, two, e);
       }},
      {path("e.png"), "empty",
       [&](const std::string& f, std::string& e) {
         return host::write_png_rgb(f, pixels, 0, 1, e);
       }},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(c.write(c.file, error)) << c.file;
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
}

}  // namespace
