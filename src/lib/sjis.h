// Shift-JIS (code page 932) text from animation files, for people's
// terminals and for text records written from UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dyr::lib {

// CP932 bytes as UTF-8, with every control character removed (C0 controls,
// DEL, C1 controls, escape sequences' introducers among them), so that text
// from a file can never steer the user's terminal. A byte that is not valid
// CP932 becomes U+FFFD.
std::string sjis_to_display_utf8(const uint8_t* bytes, size_t n);
inline std::string sjis_to_display_utf8(const std::vector<uint8_t>& bytes) {
  return sjis_to_display_utf8(bytes.data(), bytes.size());
}

// UTF-8 as CP932 bytes; false (with a message naming the character) when the
// text holds a character CP932 cannot represent or is not valid UTF-8.
bool utf8_to_sjis(const std::string& utf8, std::vector<uint8_t>& out, std::string& error);

}  // namespace dyr::lib
