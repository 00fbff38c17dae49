// `dyrtool export`: an animation file played through the player's decoders
// into an animated GIF, indexed PNG frames with their timing, or a video
// through ffmpeg.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dyrtool/api.h"

namespace dyrtool {

using TimingOptions = dyr::Timing;

enum class Area : uint8_t { automatic, picture, screen };

struct ExportCommand {
  std::string input;
  std::string output;
  // The player's own options, "/S", "/F", "/F<n>"; the others are refused.
  std::vector<std::string> player_options;
  std::optional<bool> loop;  // unset: on for a GIF when the file has a loop-back record
  double pause_hold_seconds = 1.0;
  bool text = true;
  int scale = 0;  // 0: 1 for pictures, 2 for a video (sharp under 4:2:0 colour)
  // A video keeps full colour resolution (4:4:4 or RGB) instead of the 4:2:0
  // that every browser and phone plays.
  bool lossless = false;
  bool four_three = false;
  Area area = Area::automatic;
  // An existing output file (or the frames and timing.txt of an earlier
  // export) may be replaced.
  bool force = false;
};

// Reads the player options the way the player's command line does (case
// folded, /F alone or with a number); false with a message for any other.
bool parse_player_options(const std::vector<std::string>& args, TimingOptions& timing,
                          std::string& error);

int run_export(const ExportCommand& command);

// The same export into a sink of the caller's (the output's name still
// chooses GIF or PNG frames): make is called once, with whether the output
// loops, when the first frame is taken.
class Sink;
using SinkMaker = std::function<std::unique_ptr<Sink>(bool loop)>;
int run_export(const ExportCommand& command, const SinkMaker& make);

}  // namespace dyrtool
