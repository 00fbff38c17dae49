// dyrtool sheet (the frames at a glance, each the picture the player shows),
// encoding from video through ffmpeg, and the progress line.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dyrtool/cli.h"
#include "dyrtool/encode.h"
#include "dyrtool/image_io.h"
#include "dyrtool/progress.h"
#include "dyrtool/sheet.h"
#include "dyrtool/video_input.h"
#include "dyrtool_fixtures.h"
#include "lib/file_records.h"
#include "player_frames.h"

namespace {

// Any PNG as 8-bit RGB (the encoder's reader keeps to the screen's size).
bool read_rgb(const std::string& path, dyrtool::RgbImage& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

bool ffmpeg_here() {
  return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
         0;
}

TEST(Sheet, RecordsAreEveryNthOrSpreadEvenly) {
  using V = std::vector<uint32_t>;
  EXPECT_EQ(dyrtool::sheet_records(62, 1, 4), (V{1, 21, 42, 62}));
  EXPECT_EQ(dyrtool::sheet_records(62, 20, 0), (V{1, 21, 41, 61}));
  EXPECT_EQ(dyrtool::sheet_records(3, 1, 10), (V{1, 2, 3}));
  EXPECT_EQ(dyrtool::sheet_records(5, 1, 1), (V{1}));
}

// Two columns at full size: the sheet's size follows from the layout, and
// its first cell is the monitor picture after the first frame, as the player
// dumps it (but for the cursor, which the player shows once playback ends).
TEST(Sheet, DemoSheetHasItsSizeAndItsFirstCellIsTheFirstFrame) {
  dyrtool::SheetCommand c;
  c.input = dyrtooltest::demo_path();
  c.output = dyrtest::fixture_path("sheet.png");
  c.frames = 5;
  c.columns = 2;
  c.width = 2 * 640 + 3 * dyrtool::SHEET_GAP;
  ASSERT_EQ(dyrtool::run_sheet(c), 0);
  dyrtool::RgbImage sheet;
  std::string error;
  ASSERT_TRUE(read_rgb(c.output, sheet));
  EXPECT_EQ(sheet.width, static_cast<int>(c.width));
  EXPECT_EQ(sheet.height, 3 * (400 + dyrtool::SHEET_LABEL) + 4 * dyrtool::SHEET_GAP);

  std::vector<uint8_t> demo = dyrtooltest::file_bytes(c.input);
  demo[dyr::FRAME_COUNT_OFFSET] = 1;
  const std::string first = dyrtest::fixture_path("first.DYR");
  dyrtest::write_file(first, demo);
  const std::string screen = dyrtest::fixture_path("first.png");
  ASSERT_EQ(e2e::run_dyrload({"--dump-screen=" + screen}, first, {}).status, 0);
  dyrtool::RgbImage frame;
  ASSERT_TRUE(read_rgb(screen, frame));
  const int g = dyrtool::SHEET_GAP;
  const auto in_cursor = [](int x, int y) { return x < 8 && (y == 382 || y == 383); };
  int differ = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      if (!in_cursor(x, y) && !std::equal(frame.rgb.begin() + (y * 640 + x) * 3,
                                          frame.rgb.begin() + (y * 640 + x) * 3 + 3,
                                          sheet.rgb.begin() + ((y + g) * sheet.width + g + x) * 3))
        ++differ;
  EXPECT_EQ(differ, 0);

  // Smaller cells when the columns do not fit.
  c.width = 1280;
  c.columns = 4;
  dyrtool::Sheet small;
  ASSERT_TRUE(dyrtool::make_sheet(c, small, error));
  EXPECT_LE(small.width, 1280);
  EXPECT_EQ(small.cell_width, (1280 - 5 * g) / 4);
  EXPECT_EQ(small.cell_height, (small.cell_width * 400 + 320) / 640);
}

TEST(VideoInput, FitsTheScreenKeepingTheAspect) {
  struct Case {
    int w, h, sar_num, sar_den, fit_w, fit_h;
  };
  for (const Case c : {Case{320, 240, 1, 1, 533, 400}, Case{1920, 1080, 1, 1, 640, 360},
                       Case{720, 480, 8, 9, 533, 400}, Case{640, 400, 1, 1, 640, 400},
                       Case{100, 1000, 1, 1, 40, 400}}) {
    int w = 0, h = 0;
    dyrtool::fitted_size(c.w, c.h, c.sar_num, c.sar_den, w, h);
    EXPECT_EQ(w, c.fit_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.fit_h) << c.w << "x" << c.h;
  }
  // Delays keep time together at any rate: 3 frames a second is 33, 34, 33.
  std::vector<uint32_t> ticks;
  for (size_t i = 0; i < 6; ++i) ticks.push_back(dyrtool::frame_delay_ticks(i, 3));
  EXPECT_EQ(ticks, (std::vector<uint32_t>{33, 34, 33, 33, 34, 33}));
}

// A clip from ffmpeg's test source: the frame count and delays asked for,
// the preview GIF beside it; too many frames refused before any is decoded.
TEST(VideoInput, EncodesAClipAtTheRateAsked) {
  if (!ffmpeg_here()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = dyrtest::fixture_path("clip.mkv");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=duration=4:size=320x180:"
                         "rate=25 -c:v ffv1 '" +
                         clip + "'")
                            .c_str()),
            0);
  dyrtool::EncodeCommand c;
  c.inputs = {clip};
  c.output = dyrtest::fixture_path("CLIP.DYR");
  c.fps = 4;
  c.start_seconds = 1;
  c.duration_seconds = 2;
  c.preview = dyrtest::fixture_path("clip.gif");
  ASSERT_EQ(dyrtool::run_encode(c), 0);
  dyrtool::FileRecords f;
  std::string error;
  ASSERT_TRUE(dyrtool::read_file_records(c.output, false, f, error)) << error;
  EXPECT_EQ(f.header.frame_count, 8);
  EXPECT_EQ(f.header.width, 640);
  EXPECT_EQ(f.header.height, 360);
  const e2e::Result played = e2e::run_dyrload({}, c.output, {});
  EXPECT_EQ(played.status, 0);
  EXPECT_EQ(dyrtooltest::timer_counts(played.trace), std::vector<uint16_t>(8, 25));
  EXPECT_TRUE(std::filesystem::file_size(c.preview) > 0);

  // The length is known from the file: at 100 a second, 4 s is 400 frames.
  c.fps = 100;
  c.start_seconds = 0;
  c.duration_seconds.reset();
  c.preview.clear();
  c.output = dyrtest::fixture_path("TOO_LONG.DYR");
  EXPECT_EQ(dyrtool::run_encode(c), 1);
  EXPECT_FALSE(std::filesystem::exists(c.output));
  c.fps = 0;
  EXPECT_EQ(dyrtool::run_encode(c), 2);
}

// The record limit is checked from the length and the rate alone: an
// ffmpeg that would decode is never started (one that leaves a mark stands
// in for it on PATH, beside the real ffprobe).
TEST(VideoInput, TooManyFramesAreRefusedBeforeDecoding) {
  if (!ffmpeg_here()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = dyrtest::fixture_path("long.mkv");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=duration=30:size=64x48:"
                         "rate=1 -c:v ffv1 '" +
                         clip + "'")
                            .c_str()),
            0);
  const std::string bin = dyrtest::fixture_path("fake_bin");
  const std::string mark = dyrtest::fixture_path("decoded");
  std::filesystem::create_directories(bin);
  const std::string fake = "#!/bin/sh\ntouch '" + mark + "'\nexit 1\n";
  dyrtest::write_file(bin + "/ffmpeg", {fake.begin(), fake.end()});
  std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
  std::string ffprobe(4096, '\0');
  std::FILE* which = ::popen("command -v ffprobe", "r");
  ASSERT_NE(which, nullptr);
  ASSERT_NE(std::fgets(ffprobe.data(), static_cast<int>(ffprobe.size()), which), nullptr);
  ::pclose(which);
  ffprobe.resize(ffprobe.find('\n'));
  std::filesystem::create_symlink(ffprobe, bin + "/ffprobe");
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
  dyrtool::EncodeCommand c;
  c.inputs = {clip};
  c.output = dyrtest::fixture_path("LONG.DYR");
  c.fps = 10;  // 300 frames
  EXPECT_EQ(dyrtool::run_encode(c), 1);
  EXPECT_FALSE(std::filesystem::exists(mark));
  c.duration_seconds = 20;  // 200 frames: decoding starts
  EXPECT_EQ(dyrtool::run_encode(c), 1);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(std::filesystem::exists(mark));
}

// Off a terminal (as under ctest) the progress line writes nothing.
TEST(Progress, SaysFramesDoneOfTotalAndOnlyOnATerminal) {
  dyrtest::ConsoleCapture err(2);
  {
    dyrtool::Progress p("dyrtool export", "writing frame", 40);
    EXPECT_FALSE(p.shown());
    EXPECT_EQ(p.line(12), "dyrtool export: writing frame 12 of 40");
    p.update(12);
  }
  EXPECT_EQ(err.take(), "");
}

}  // namespace

namespace {

int cli(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return dyrtool::run_cli(static_cast<int>(argv.size()), argv.data());
}

// -q keeps a command to its errors, -v adds details; either may follow the
// command's name.
TEST(Progress, QuietAndVerbose) {
  std::vector<uint8_t> bytes = dyrtooltest::six_records().bytes;
  bytes.resize(bytes.size() - 2);
  const std::string in = dyrtest::fixture_path("loud.DYR");
  dyrtest::write_file(in, bytes);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(cli({"dyrtool", "repair", "-q", in, "-o", dyrtest::fixture_path("q.DYR")}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cli({"dyrtool", "-v", "sheet", in, "-o", dyrtest::fixture_path("v.png")}), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("dyrtool sheet: record 1 at 0.00 s"),
            std::string::npos);
  dyrtool::set_verbosity(dyrtool::Verbosity::normal);
}

}  // namespace
