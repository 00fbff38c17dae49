/*
 * Decides whether an output name may be written, and passes finished bytes to the whole-file
 * writer. write_output repeats none of the checks, so refuse_output has to come first.
 */
#include "dyrtool/dyr_output.h"

#include <filesystem>

#include "dyr/output.hpp"

namespace dyrtool {

std::string refuse_output(const std::string& output, const std::vector<std::string>& inputs,
                          bool force) {
  // Tested before force is considered, so forcing never permits replacing an input.
  if (std::string clash = dyr::output_is_an_input(output, inputs); !clash.empty()) return clash;
  std::error_code ec;
  if (std::filesystem::is_directory(output, ec)) return output + ": is a folder, not a file";
  if (!force && std::filesystem::is_regular_file(output, ec))
    return output + ": already exists; --force (or -y) replaces it";
  return "";
}

bool write_output(const std::string& output, const std::vector<uint8_t>& bytes,
                  std::string& error) {
  return dyr::write_whole_file(output, bytes.data(), bytes.size(), error);
}

}  // namespace dyrtool
