// Frames into a DYR file: the first frame as the full picture, each later
// one as the smallest delta record, text and pause records where asked, and
// the loop-back record that turns the last frame back into the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dyrtool/image_io.h"
#include "dyrtool/text_records.h"

namespace dyrtool {

using dyr::EncodeOptions;
using dyr::EncodeReport;

// The whole file. Frames must be equal in size and fit the 640 x 400 screen;
// a width that is not a multiple of 8 is widened with colour 0.
bool encode_frames(const std::vector<InputFrame>& frames, const EncodeOptions& options,
                   std::vector<uint8_t>& out, EncodeReport& report, std::string& error);

// The command: input paths (PNG files, or one GIF), --delay for PNG input.
struct EncodeCommand {
  std::vector<std::string> inputs;
  std::string output;
  uint32_t delay_ticks = 10;
  bool loop = true;  // the loop-back record, so that /R repeats the file (--no-loop: none)
  bool fixed_timing = false;
  bool dither = false;
  std::vector<std::string> text_words;  // --text=I:WORDS, as edit takes them
  std::string text_file;                // --text-file: text and pause records
  // A video (any input but PNG and GIF, or a GIF with one of these), read
  // through ffmpeg at fps frames a second from start for duration seconds.
  std::optional<double> fps;
  double start_seconds = 0;
  std::optional<double> duration_seconds;
  // A GIF of what the DYR file shows, played through the player's decoders.
  std::string preview;
  bool force = false;  // an existing output file may be replaced
};
// 0 done; 1 the file could not be made (an existing one stays as it was);
// 2 the output name is refused.
int run_encode(const EncodeCommand& command);

}  // namespace dyrtool
