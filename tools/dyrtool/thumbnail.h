// `dyrtool thumbnail`: one picture of a DYR file as a small PNG, for file
// managers (the freedesktop thumbnailer entry runs it) and for README pages.
#pragma once

#include <string>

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
  bool force = false;      // an existing output may be replaced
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

// Registers the subcommand on dyrtool's command line, filling `command`.
CLI::App* add_thumbnail_command(CLI::App& app, ThumbnailCommand& command);

}  // namespace dyrtool
