// Video export goes through the ffmpeg command: exact timestamps when it is
// installed, a clear refusal when it is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "dyrtool/export.h"
#include "dyrtool_fixtures.h"

namespace {

using dyrtooltest::delta_at;

bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

std::string timed_video_file() {
  dyrfile::Writer w = dyrtooltest::small_file(5, 30);
  delta_at(w, 0, 1, 0x01);
  delta_at(w, 1, 2, 0x02);
  delta_at(w, 5, 3, 0x04);
  delta_at(w, 7, 80, 0x08);
  return dyrtooltest::save(w, "video.DYR");
}

TEST(VideoExport, FramesStartAtTheirRecordedTimes) {
  if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  dyrtool::ExportCommand ex;
  ex.input = timed_video_file();
  ex.output = dyrtest::fixture_path("timed.mkv");
  ASSERT_EQ(dyrtool::run_export(ex), 0);
  // The 0-tick frame merges into the next; the others start to the 10 ms,
  // and the last picture comes once more where the animation ends, which
  // gives the last frame its length.
  // (An H.264 frame's side data can add a field separator and an empty line.)
  const std::string probed =
      output_of("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 '" +
                ex.output + "'");
  std::string times;
  for (char ch : probed)
    if (ch != ',' && !(ch == '\n' && (times.empty() || times.back() == '\n'))) times += ch;
  EXPECT_EQ(times, "0.000000\n0.300000\n0.310000\n0.360000\n0.430000\n");
}

// The default plays everywhere (4:2:0 at an even size, scale 2 so that each
// colour sample covers one screen pixel); --lossless keeps full colour.
TEST(VideoExport, DefaultPlaysEverywhereLosslessKeepsFullColour) {
  if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    int scale;
    bool lossless;
    const char* expected;  // codec,width,height,pixel format
  };
  // The fixture's picture is 32x16; --area picture with one more column makes
  // it odd: a picture 33 wide at scale 1 is padded to 34.
  dyrfile::Writer w;
  w.header(33, 15, 1, false);
  std::array<std::vector<uint8_t>, 4> planes;
  planes[0].assign(5 * 15, 0xF0);
  w.record(30, 0).full_picture(0, 0, 32, 14, planes, dyrtooltest::test_palette());
  const std::string odd = dyrtooltest::save(w, "video_odd.DYR");
  for (const Case& c : {Case{"default.mp4", 0, false, "h264,66,30,yuv420p"},
                        Case{"scale1.mp4", 1, false, "h264,34,16,yuv420p"},
                        Case{"default.webm", 0, false, "vp9,66,30,yuv420p"},
                        Case{"lossless.mp4", 0, true, "h264,66,30,yuv444p"},
                        Case{"lossless.mkv", 1, true, "ffv1,33,15,bgr0"}}) {
    dyrtool::ExportCommand ex;
    ex.input = odd;
    ex.output = dyrtest::fixture_path(std::string("video_") + c.name);
    ex.scale = c.scale;
    ex.lossless = c.lossless;
    ex.area = dyrtool::Area::picture;
    ASSERT_EQ(dyrtool::run_export(ex), 0) << c.name;
    EXPECT_EQ(output_of("ffprobe -v error -select_streams v "
                        "-show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 '" +
                        ex.output + "'"),
              std::string(c.expected) + "\n")
        << c.name;
  }
}

TEST(VideoExport, RefusedWithoutFfmpeg) {
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent", 1);
  dyrtool::ExportCommand ex;
  ex.input = timed_video_file();
  ex.output = dyrtest::fixture_path("never.mp4");
  dyrtest::ConsoleCapture err(2);
  const int status = dyrtool::run_export(ex);
  const std::string message = err.take();
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(status, 1);
  EXPECT_NE(message.find("needs the ffmpeg command"), std::string::npos) << message;
}

}  // namespace
