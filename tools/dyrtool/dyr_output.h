// Writing the DYR file that repair, edit and join make: never over one of
// the inputs, and whole or not at all (a temporary file beside it, renamed
// into place once complete).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dyrtool {

// "" when output may be written; otherwise the message that refuses it: an
// output that is one of the inputs, a folder, or a file that exists already
// (unless force).
std::string refuse_output(const std::string& output, const std::vector<std::string>& inputs,
                          bool force);

bool write_output(const std::string& output, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace dyrtool
