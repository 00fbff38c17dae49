// GIF export: per-frame delays in centiseconds, the merge of 0- and 1-tick
// frames, the loop extension, pause holds and the player's timing options,
// read back with giflib and, when installed, with ImageMagick; and the
// pictures: every frame decoded and composed as a viewer shows it equals
// the picture written (the player's, for an export).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "dyrtool/export.h"
#include "dyrtool/export_sinks.h"
#include "dyrtool/gif_writer.h"
#include "dyrtool/image_io.h"
#include "dyrtool_fixtures.h"

namespace {

using dyrtooltest::delta_at;
using dyrtooltest::small_file;

struct GifFacts {
  std::vector<int> delays;
  bool netscape_loop = false;  // NETSCAPE2.0 with loop count 0
  int width = 0, height = 0;
};

GifFacts read_back(const std::string& path) {
  GifFacts facts;
  int status = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &status);
  EXPECT_NE(gif, nullptr) << path;
  if (!gif) return facts;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  facts.width = gif->SWidth;
  facts.height = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    facts.delays.push_back(gcb.DelayTime);
    const SavedImage& si = gif->SavedImages[i];
    for (int e = 0; e + 1 < si.ExtensionBlockCount; ++e) {
      const ExtensionBlock& app = si.ExtensionBlocks[e];
      const ExtensionBlock& sub = si.ExtensionBlocks[e + 1];
      if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(app.Bytes), 11) == "NETSCAPE2.0" &&
          sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0)
        facts.netscape_loop = true;
    }
  }
  DGifCloseFile(gif, &status);
  return facts;
}

// Delays as ImageMagick reads them, or nothing when it is not installed.
std::optional<std::string> identify_delays(const std::string& path) {
  if (std::system("command -v identify >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "identify -format \"%T \" '" + path + "' 2>/dev/null";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// Record 1 (30 ticks), then changes of 0, 1, 5 and 7 ticks, and a loop-back
// record (30 ticks) that undoes them all, or all but the last.
dyrfile::Writer timed_file(bool fixed_timing = false, bool restoring = true) {
  dyrfile::Writer w = small_file(5, 30, fixed_timing);
  delta_at(w, 0, 1, 0x01);
  delta_at(w, 1, 2, 0x02);
  delta_at(w, 5, 3, 0x04);
  delta_at(w, 7, 80, 0x08);  // line 1
  dyrfile::DeltaBuilder back;
  back.run(1, 1, {0, 0, 0, 0x01}).run(1, 1, {0, 0, 0, 0x02}).run(1, 1, {0, 0, 0, 0x04});
  if (restoring) back.run(77, 1, {0, 0, 0, 0x08});
  w.record(30, 0).raw(back.finish());
  return w;
}

struct GifCase {
  const char* name;
  bool fixed_timing;
  bool restoring;
  std::vector<std::string> player_options;
  std::optional<bool> loop;
  std::vector<int> delays;
  bool netscape;
};

class GifExportTest : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifExportTest, DelaysMergesAndLoop) {
  const GifCase& c = GetParam();
  dyrtool::ExportCommand ex;
  ex.input =
      dyrtooltest::save(timed_file(c.fixed_timing, c.restoring), std::string(c.name) + ".DYR");
  ex.output = dyrtest::fixture_path(std::string(c.name) + ".gif");
  ex.player_options = c.player_options;
  ex.loop = c.loop;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  const GifFacts facts = read_back(ex.output);
  EXPECT_EQ(facts.delays, c.delays);
  EXPECT_EQ(facts.netscape_loop, c.netscape);
  EXPECT_EQ(facts.width, 32);
  EXPECT_EQ(facts.height, 16);
  if (const auto seen = identify_delays(ex.output)) {
    std::string want;
    for (int d : c.delays) want += std::to_string(d) + " ";
    EXPECT_EQ(*seen, want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifExportTest,
    ::testing::Values(
        // 0 and 1 tick merge into the 5-tick frame: 0 + 1 + 5. The file
        // loops by default; its loop-back record restores the first picture,
        // which the GIF's wrap to frame 1 shows, so it adds no frame.
        GifCase{"plain", false, true, {}, std::nullopt, {30, 6, 7}, true},
        GifCase{"one_pass", false, true, {}, false, {30, 6, 7}, false},
        // A loop-back record that leaves another picture is the last frame.
        GifCase{"partial_loop_back", false, false, {}, std::nullopt, {30, 6, 7, 30}, true},
        // Slow play: 0, 3, 15, 21 ticks; only the 0 merges.
        GifCase{"slow", false, false, {"/S"}, std::nullopt, {90, 3, 15, 21, 90}, true},
        // A divisor of 2: 15, 0, 0, 2, 3: 0 + 0 + 2 is one frame.
        GifCase{"divisor", false, false, {"/f2"}, std::nullopt, {15, 2, 3, 15}, true},
        // The fixed-timing mark cancels both, as in the player.
        GifCase{"fixed_mark", true, false, {"/S", "/F3"}, std::nullopt, {30, 6, 7, 30}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifExport, PauseHoldsAndTextIsDrawnUnlessLeftOut) {
  dyrfile::Writer w = small_file(4, 10);
  w.record(5, 4);  // pause
  w.record(20, 3).text(1, 1, "Hi");
  delta_at(w, 10, 1, 0x01);
  const std::string file = dyrtooltest::save(w, "pause_text.DYR");

  dyrtool::ExportCommand ex;
  ex.input = file;
  ex.output = dyrtest::fixture_path("pause_text.gif");
  ex.pause_hold_seconds = 2;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  GifFacts facts = read_back(ex.output);
  // The pause holds 2 s (more than its 5 ticks), showing the first picture
  // on: one frame of 10 + 200. The text shows for its 20 ticks, and with a
  // text record the whole screen is exported.
  EXPECT_EQ(facts.delays, (std::vector<int>{210, 20, 10}));
  EXPECT_FALSE(facts.netscape_loop);  // no loop-back record
  EXPECT_EQ(facts.width, 640);

  // Without the text, the text record's frame shows the same picture and
  // lengthens the pause's; the area is the picture.
  ex.text = false;
  ex.force = true;  // over the first GIF
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  facts = read_back(ex.output);
  EXPECT_EQ(facts.delays, (std::vector<int>{230, 10}));
  EXPECT_EQ(facts.width, 32);
}

TEST(GifExport, ScaleAndAspect) {
  dyrtool::ExportCommand ex;
  ex.input = dyrtooltest::save(timed_file(), "scaled.DYR");
  ex.output = dyrtest::fixture_path("scaled.gif");
  ex.scale = 2;
  ex.four_three = true;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  const GifFacts facts = read_back(ex.output);
  EXPECT_EQ(facts.width, 64);
  EXPECT_EQ(facts.height, 2 * 19);  // 16 lines x 6/5, rounded
}

TEST(GifExport, PlayerOptionsThatDoNotTime) {
  dyrtool::TimingOptions timing;
  std::string error;
  EXPECT_FALSE(dyrtool::parse_player_options({"/R"}, timing, error));
  EXPECT_FALSE(dyrtool::parse_player_options({"/F256"}, timing, error));  // divisor 0
  EXPECT_TRUE(dyrtool::parse_player_options({"/F300"}, timing, error));
  EXPECT_EQ(timing.speed_divisor, 44);  // the low 8 bits, as the player keeps them
}

// --- the pictures ---------------------------------------------------------------

struct Shown {
  int width = 0, height = 0;
  std::vector<dyr::Rgb> pixels;
  int delay = 0;
  bool transparent = false;  // the image that made it has a transparent colour
  int image_width = 0, image_height = 0;
  bool local_table = false;
  bool operator==(const Shown& o) const {
    return width == o.width && height == o.height && pixels == o.pixels;
  }
};

// Each image of a GIF composed over the ones before, as a viewer shows it
// (every image here is kept in place under the next).
std::vector<Shown> decode(const std::string& path) {
  std::vector<Shown> out;
  int status = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &status);
  EXPECT_NE(gif, nullptr) << path;
  if (!gif) return out;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << path;
  Shown canvas;
  canvas.width = gif->SWidth;
  canvas.height = gif->SHeight;
  canvas.pixels.resize(static_cast<size_t>(canvas.width) * canvas.height);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        if (index == gcb.TransparentColor) continue;
        EXPECT_LT(index, map->ColorCount);
        const GifColorType c = map->Colors[index];
        canvas.pixels[static_cast<size_t>(d.Top + y) * canvas.width + d.Left + x] =
            dyr::Rgb{c.Red, c.Green, c.Blue};
      }
    canvas.delay = gcb.DelayTime;
    canvas.transparent = gcb.TransparentColor != NO_TRANSPARENT_COLOR;
    canvas.image_width = d.Width;
    canvas.image_height = d.Height;
    canvas.local_table = d.ColorMap != nullptr;
    out.push_back(canvas);
  }
  DGifCloseFile(gif, &status);
  return out;
}

Shown picture_of(const dyrtool::Frame& f, int delay = 0) {
  Shown s;
  s.width = f.width;
  s.height = f.height;
  s.delay = delay;
  for (size_t i = 0; i < f.pixels.size(); ++i) s.pixels.push_back(f.colour_at(i));
  return s;
}

// A palette of n distinct colours.
std::vector<dyr::Rgb> colours(int n, uint8_t salt = 0) {
  std::vector<dyr::Rgb> p;
  for (int i = 0; i < n; ++i)
    p.push_back(dyr::Rgb{static_cast<uint8_t>(i * 37 + salt), static_cast<uint8_t>(i * 11),
                         static_cast<uint8_t>(255 - i)});
  return p;
}

// Bands of a dithered background in colours 1 to 6.
dyrtool::Frame background(int width, int height, int palette_size = 16) {
  dyrtool::Frame f;
  f.width = width;
  f.height = height;
  f.palette = colours(palette_size);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f.pixels.push_back(static_cast<uint8_t>(1 + (y / 8) % 5 + ((x + y) & 1)));
  return f;
}

dyrtool::Frame noise(int width, int height, int palette_size, unsigned seed) {
  dyrtool::Frame f;
  f.width = width;
  f.height = height;
  f.palette = colours(palette_size);
  std::mt19937 rng(seed);
  for (int i = 0; i < width * height; ++i)
    f.pixels.push_back(static_cast<uint8_t>(rng() % palette_size));
  return f;
}

// A box of one colour, or of colours colour to colour + spread - 1 in turn.
dyrtool::Frame with_box(dyrtool::Frame f, int x0, int y0, int w, int h, uint8_t colour,
                        int spread = 1) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      f.pixels[static_cast<size_t>(y) * f.width + x] = static_cast<uint8_t>(colour + x % spread);
  return f;
}

// The same picture in another numbering: colours 1 and 2 swap places.
dyrtool::Frame renumbered(dyrtool::Frame f) {
  std::swap(f.palette[1], f.palette[2]);
  for (uint8_t& p : f.pixels) p = p == 1 ? 2 : p == 2 ? 1 : p;
  return f;
}

struct WriterCase {
  const char* name;
  std::vector<dyrtool::Frame> frames;
  std::vector<uint32_t> delays;
};

// What a viewer shows after each image: the frame's picture for its delay,
// and again after a further image for a delay past what one holds.
std::vector<Shown> expected(const WriterCase& c) {
  std::vector<Shown> out;
  for (size_t i = 0; i < c.frames.size(); ++i)
    for (uint32_t left = c.delays[i];;) {
      const uint32_t d = std::min<uint32_t>(left, 65535);
      out.push_back(picture_of(c.frames[i], static_cast<int>(d)));
      left -= d;
      if (left == 0) break;
    }
  return out;
}

std::vector<Shown> write_and_decode(const WriterCase& c) {
  const std::string path = dyrtest::fixture_path(std::string(c.name) + "_writer.gif");
  dyrtool::GifWriter writer;
  std::string error;
  EXPECT_TRUE(writer.open(path, c.frames[0].width, c.frames[0].height, true, error)) << error;
  for (size_t i = 0; i < c.frames.size(); ++i)
    EXPECT_TRUE(writer.add(c.frames[i], c.delays[i], error)) << error;
  EXPECT_TRUE(writer.close(error)) << error;
  return decode(path);
}

class GifWriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(GifWriterTest, ShowsEveryFrameAsWritten) {
  const WriterCase& c = GetParam();
  const std::vector<Shown> got = write_and_decode(c);
  const std::vector<Shown> want = expected(c);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(got[i] == want[i]) << "image " << i + 1;
    EXPECT_EQ(got[i].delay, want[i].delay) << "image " << i + 1;
  }
}

const dyrtool::Frame BACK = background(64, 40);
// Colours 1 to 3 in turn.
const dyrtool::Frame LOW = with_box(BACK, 0, 0, 64, 40, 1, 3);

INSTANTIATE_TEST_SUITE_P(
    Cases, GifWriterTest,
    ::testing::Values(
        WriterCase{"moving_box",
                   {BACK, with_box(BACK, 3, 4, 6, 5, 12), with_box(BACK, 9, 6, 6, 5, 12)},
                   {10, 10, 10}},
        // Two changes far apart: one rectangle, mostly kept pixels.
        WriterCase{"far_apart",
                   {BACK, with_box(with_box(BACK, 0, 0, 1, 1, 9), 63, 39, 1, 1, 9)},
                   {10, 10}},
        WriterCase{"nothing_changes", {BACK, BACK, with_box(BACK, 5, 5, 2, 2, 0)}, {10, 20, 30}},
        // Another colour table for the same picture (and a change), then
        // back to the first table.
        WriterCase{"own_table",
                   {BACK, with_box(renumbered(BACK), 8, 8, 4, 4, 1), with_box(BACK, 9, 9, 4, 4, 3)},
                   {10, 10, 10}},
        // The text colours after the 16 graphics colours.
        WriterCase{
            "more_colours", {BACK, with_box(background(64, 40, 24), 2, 2, 9, 3, 20)}, {10, 10}},
        // New colours 0 to 3 over kept ones 1 to 3: the transparent number
        // (4) needs wider codes than all the colours do.
        WriterCase{"narrow_new_colours",
                   {LOW, with_box(with_box(LOW, 0, 0, 4, 4, 0, 4), 60, 36, 4, 4, 0, 4)},
                   {10, 10}},
        // Every colour number used, so transparency needs a number of its own.
        WriterCase{"all_colours", {noise(64, 40, 16, 1), noise(64, 40, 16, 2)}, {10, 10}},
        // Noise fills the code table many times over, in wide codes too.
        WriterCase{"table_fills",
                   {noise(320, 200, 16, 3), with_box(noise(320, 200, 16, 4), 0, 0, 320, 100, 5),
                    noise(320, 200, 200, 5)},
                   {10, 10, 10}},
        WriterCase{"long_delay", {BACK, with_box(BACK, 1, 1, 3, 3, 7)}, {70000, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifWriter, KeptPixelsAreTransparentWhereThatIsSmaller) {
  // A change at two far corners: the rectangle is the whole picture, nearly
  // all of it kept. Written transparent, the kept dithered bands become long
  // transparent strings; written as their colours they cost far more.
  const WriterCase c{"transparent_size",
                     {BACK, with_box(with_box(BACK, 0, 0, 1, 1, 9), 63, 39, 1, 1, 9)},
                     {10, 10}};
  const std::vector<Shown> got = write_and_decode(c);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].transparent);
  EXPECT_EQ(got[1].image_width, 64);

  dyrtool::GifWriter::Image image;
  image.pixels = c.frames[1].pixels;
  image.kept.assign(image.pixels.size(), 1);
  image.kept.front() = image.kept.back() = 0;
  image.code_bits = image.opaque_code_bits = 4;
  image.transparent = 0;  // colour 0 is not used
  const size_t with_kept = dyrtool::GifWriter::code_image(image).size();
  image.kept.clear();
  image.transparent = -1;
  const size_t opaque = dyrtool::GifWriter::code_image(image).size();
  EXPECT_LT(with_kept * 2, opaque);
}

// New pixels in every colour of the global table over a kept picture: no
// number of the table is free, so the frame takes a local copy twice as
// long whose first entry past the colours is transparent, which the kept
// noise makes far smaller than the global table without transparency.
TEST(GifWriter, EveryColourNewTakesAWiderTableForTransparency) {
  const dyrtool::Frame first = noise(64, 40, 16, 7);
  const dyrtool::Frame next = with_box(with_box(first, 0, 0, 64, 2, 0, 16), 0, 38, 64, 2, 0, 16);
  const WriterCase c{"wider_table", {first, next}, {10, 10}};
  const std::vector<Shown> got = write_and_decode(c);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1] == picture_of(next));
  EXPECT_TRUE(got[1].transparent);
  EXPECT_TRUE(got[1].local_table);
  EXPECT_EQ(got[1].image_height, 40);
}

TEST(GifWriter, AnOwnTableWhereTheColoursDiffer) {
  const std::vector<Shown> got =
      write_and_decode(WriterCase{"tables", {BACK, renumbered(BACK), BACK}, {10, 10, 10}});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].local_table);
  EXPECT_TRUE(got[1].local_table);
  EXPECT_EQ(got[1].image_width, 1);  // the same picture in other numbers: nothing changes
  EXPECT_FALSE(got[2].local_table);
}

// An export decoded equals the player's pictures, which the PNG frames of
// the same export hold: text drawn over the picture, a palette change, the
// loop-back record.
TEST(GifExport, FramesAreThePlayersPictures) {
  dyrfile::Writer w = small_file(5, 10);
  delta_at(w, 10, 1, 0x01);
  w.record(10, 3).text(1, 1, "Hi");
  dyrfile::Palette other = dyrtooltest::test_palette();
  std::swap(other[0], other[8]);
  w.record(10, 0).raw(dyrfile::DeltaBuilder().run(2, 1, {0, 0, 0, 0x0F}).finish(&other));
  delta_at(w, 10, 3, 0x10);
  w.record(10, 0).raw(dyrfile::DeltaBuilder().run(1, 1, {0, 0, 0, 0x01}).finish());
  dyrtool::ExportCommand ex;
  ex.input = dyrtooltest::save(w, "pictures.DYR");
  ex.output = dyrtest::fixture_path("pictures.gif");
  ex.loop = true;
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  const std::vector<Shown> gif = decode(ex.output);

  const std::string dir = dyrtest::fixture_path("pictures_png");
  std::filesystem::remove_all(dir);
  ex.output = dir + "/";
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  ASSERT_EQ(gif.size(), 6u);
  for (size_t i = 0; i < gif.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04zu.png", i + 1);
    dyrtool::RgbImage png;
    std::string error;
    ASSERT_TRUE(dyrtool::read_png(dir + name, png, error)) << error;
    ASSERT_EQ(gif[i].width, png.width);
    ASSERT_EQ(gif[i].height, png.height);
    for (size_t p = 0; p < gif[i].pixels.size(); ++p) {
      const dyr::Rgb want{png.rgb[p * 3], png.rgb[p * 3 + 1], png.rgb[p * 3 + 2]};
      ASSERT_EQ(gif[i].pixels[p], want) << "frame " << i + 1 << ", pixel " << p;
    }
  }
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sinks into memory (the fuzz target's) run the same writers: their
// bytes are the files', for a GIF with a local colour table (the text
// colours) and for PNG frames.
TEST(Export, IntoMemoryTheBytesOfTheFiles) {
  dyrfile::Writer w = small_file(3, 10);
  w.record(20, 3).text(1, 1, "Hi");
  delta_at(w, 10, 1, 0x01);
  dyrtool::ExportCommand ex;
  ex.input = dyrtooltest::save(w, "memory.DYR");

  ex.output = dyrtest::fixture_path("memory.gif");
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  std::vector<uint8_t> gif;
  ASSERT_EQ(
      dyrtool::run_export(ex, [&](bool loop) { return dyrtool::make_gif_memory_sink(gif, loop); }),
      0);
  EXPECT_EQ(gif, file_bytes(ex.output));

  const std::string folder = dyrtest::fixture_path("memory_frames");
  std::filesystem::remove_all(folder);
  ex.output = folder + "/";
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  std::vector<std::vector<uint8_t>> pngs;
  ASSERT_EQ(dyrtool::run_export(ex, [&](bool) { return dyrtool::make_png_memory_sink(pngs); }), 0);
  ASSERT_EQ(pngs.size(), 3u);
  for (size_t i = 0; i < pngs.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04zu.png", i + 1);
    EXPECT_EQ(pngs[i], file_bytes(folder + name)) << name;
  }
}

}  // namespace
