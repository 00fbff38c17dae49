/*
 * Makes one pass in which a step either copies a whole character or escapes exactly one byte, so a
 * broken sequence costs only its first byte and the next byte is judged afresh.
 */
#include "host/printable.h"

#include <cstdint>
#include <cstdio>

namespace host {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  };
  for (size_t i = 0; i < text.size();) {
    // Unsigned, because a signed char would make bytes from 0x80 up negative and fail the range
    // tests below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole UTF-8 sequence of a character that is no control goes through.
    const size_t length = c >= 0xF0 && c < 0xF5   ? 4
                          : c >= 0xE0 && c < 0xF0 ? 3
                          : c >= 0xC2 && c < 0xE0 ? 2
                                                  : 0;
    bool whole = length != 0 && i + length <= text.size();
    uint32_t cp = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
    for (size_t k = 1; whole && k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      whole = (b & 0xC0) == 0x80;
      cp = cp << 6 | (b & 0x3Fu);
    }
    // Refuses C1 controls, overlong forms, surrogates and values past Unicode's end. C2 9B gives 2
    // << 6 | 0x1B = 0x9B, below 0xA0, so it comes out as \xC2\x9B.
    whole = whole && cp >= 0xA0 && !(length == 3 && cp < 0x800) && !(length == 4 && cp < 0x10000) &&
            !(cp >= 0xD800 && cp < 0xE000) && cp < 0x110000;
    if (whole) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      escape(c);
      ++i;
    }
  }
  return out;
}

}  // namespace host
