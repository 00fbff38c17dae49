// Mending what old disks and transfers do to a file (`dyrtool repair`).
#pragma once

#include <string>

#include "dyr/dyr.hpp"
#include "lib/file_records.h"

namespace dyr::lib {

// False, with the reason, when the file cannot be mended at all.
bool repair_file(const FileRecords& file, const dyr::RepairOptions& options,
                 dyr::RepairResult& result, std::string& error);

}  // namespace dyr::lib
