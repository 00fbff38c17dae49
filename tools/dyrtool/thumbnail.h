// `dyrtool thumbnail`: one picture of a DYR file as a small PNG, for file
// managers (the freedesktop thumbnailer entry runs it) and for README pages.
#pragma once

#include <string>
#include <vector>

#include "dyrtool/api.h"

namespace CLI {
class App;
}

namespace dyrtool {

// The picture (dyr::ThumbnailOptions: size, record) and the files.
struct ThumbnailCommand : dyr::ThumbnailOptions {
  std::string input;
  std::string output;      // -o OUT
  std::string positional;  // or OUT after the file, as the thumbnailer entry gives it
  // The words of the command line: the files, and OUT after a single file
  // when -o is not given.
  std::vector<std::string> words;
  unsigned jobs = 0;   // files at a time; 0: one for each core
  bool force = false;  // an existing output may be replaced
  // A pipe, FIFO or device that gives nothing for this long is given up:
  // file managers run the command on anything named *.dyr.
  int timeout_seconds = 10;
};

// The monitor picture (graphics and text, as --dump-screen shows it) cut to
// the picture area and any text drawn beside it, then scaled by area
// coverage so that its longer side is `size`.
// What it meets on the way (a record cut short) is said on standard error.
bool make_thumbnail(const ThumbnailCommand& command, RgbImage& out, std::string& error);

int run_thumbnail(const ThumbnailCommand& command);
// The command as the command line gives it (words): one file as
// run_thumbnail, or several into the folder OUT, OUT/NAME.png each, jobs at
// a time; the status is the highest of theirs.
int run_thumbnail_words(const ThumbnailCommand& command);

// Registers the subcommand on dyrtool's command line, filling `command`.
CLI::App* add_thumbnail_command(CLI::App& app, ThumbnailCommand& command);

}  // namespace dyrtool
