// Retiming, trimming, captioning and recolouring a file (`dyrtool edit`).
// Record numbers are the input's, as `dyrtool info` lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dyr/dyr.hpp"
#include "format/dyr_writer.h"
#include "lib/file_records.h"

namespace dyr::lib {

bool read_palette(const std::string& path, dyrfile::Palette& palette, std::string& error);

// The edited file; the lines say what was done.
bool edit_file(const FileRecords& file, const dyr::EditOptions& options, std::vector<uint8_t>& out,
               std::vector<std::string>& lines, std::string& error);

}  // namespace dyr::lib
