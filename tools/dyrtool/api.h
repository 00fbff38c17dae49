// The library's public API as dyrtool names it: the tool stands on
// include/dyr/ alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dyr/dyr.hpp"
#include "dyr/output.hpp"

namespace dyrtool {

using dyr::MESSAGE_POSITION;
using dyr::RgbImage;
using dyr::SCREEN_HEIGHT;
using dyr::SCREEN_WIDTH;
using dyr::TEXT_MAX_BYTES;
using dyr::TextEvent;
using InputFrame = dyr::RgbFrame;

// UTF-8 as CP932; false, with the message naming the character, when CP932
// lacks one.
inline bool utf8_to_sjis(const std::string& utf8, std::vector<uint8_t>& out, std::string& error) {
  try {
    out = dyr::utf8_to_sjis(utf8);
    return true;
  } catch (const dyr::Error& e) {
    error = e.reason();
    return false;
  }
}

}  // namespace dyrtool
