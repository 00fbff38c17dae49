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
  const std::string times =
      output_of("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 '" +
                ex.output + "'");
  EXPECT_EQ(times, "0.000000\n0.300000\n0.310000\n0.360000\n0.430000\n");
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
