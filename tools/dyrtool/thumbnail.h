// `dyrtool thumbnail`: one picture of a DYR file as a small PNG, for file
// managers (the freedesktop thumbnailer entry runs it) and for README pages.
#pragma once

#include <string>

#include "dyrtool/image_io.h"

namespace CLI {
class App;
}

namespace dyrtool {

struct ThumbnailCommand {
  std::string input;
  std::string output;      // -o OUT
  std::string positional;  // or OUT after the file, as the thumbnailer entry gives it
  bool force = false;      // an existing output may be replaced
  int size = 256;          // the longer side, in pixels
  // 0: the first picture with the text records that follow it; N: the
  // screen after record N of the first pass.
  int record = 0;
};

// The monitor picture (graphics and text, as --dump-screen shows it) cut to
// the picture area and any text drawn beside it, then scaled by area
// coverage so that its longer side is `size`.
bool make_thumbnail(const ThumbnailCommand& command, RgbImage& out, std::string& error);

int run_thumbnail(const ThumbnailCommand& command);

// Registers the subcommand on dyrtool's command line, filling `command`.
CLI::App* add_thumbnail_command(CLI::App& app, ThumbnailCommand& command);

}  // namespace dyrtool
