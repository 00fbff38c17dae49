// Frames into a DYR file: the first frame as the full picture, each later
// one as the smallest delta record, text and pause records where asked, and
// the loop-back record that turns the last frame back into the first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dyr/dyr.hpp"

namespace dyr::lib {

using InputFrame = dyr::RgbFrame;
using dyr::EncodeOptions;
using dyr::EncodeReport;
using dyr::TextEvent;

// The whole file. Frames must be equal in size and fit the 640 x 400 screen;
// a width that is not a multiple of 8 is widened with colour 0.
bool encode_frames(const std::vector<InputFrame>& frames, const EncodeOptions& options,
                   std::vector<uint8_t>& out, EncodeReport& report, std::string& error);

}  // namespace dyr::lib
