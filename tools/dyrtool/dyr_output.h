// Writing the files that repair, edit, join and sheet make: never over one
// of the inputs, an existing file only when forced, and whole or not at all
// (dyr::OutputFile: a temporary file beside it, renamed into place once
// complete; a device such as /dev/null written as it is).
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
