// Small files that options name (a palette list, the text records of an
// encode): read up to a bound that no such file of use comes near, so that a
// device or a FIFO without end (/dev/zero) or a huge file is refused after a
// few kilobytes instead of being read until memory runs out.
#pragma once

#include <cstddef>
#include <string>

namespace dyr::lib {

// The greatest lengths of the files of each kind.
constexpr size_t PALETTE_LIST_MAX_BYTES = 16 << 10;  // 16 lines of levels, with comments

// Reads at most max_bytes + 1 bytes of path into text, so that the caller
// can tell a file that ends at the bound from one that goes on. False, with
// "PATH: cannot be opened (reason)" or "cannot be read", when it cannot be read.
bool read_file_prefix(const std::string& path, size_t max_bytes, std::string& text,
                      std::string& error);

// The whole file, refused with "PATH: longer than WHAT can be (more than N
// bytes)" when it holds more than max_bytes.
bool read_option_file(const std::string& path, size_t max_bytes, const char* what,
                      std::string& text, std::string& error);

// The message for a file of the kind what that goes on past max_bytes.
std::string too_long_message(const std::string& path, size_t max_bytes, const char* what);

}  // namespace dyr::lib
