// B's frames after A's (`dyrtool join`), the first of them as a delta from
// A's last picture (with B's palette when it differs).
#pragma once

#include <string>
#include <vector>

#include "lib/file_records.h"

namespace dyr::lib {

bool join_files(const FileRecords& a, const FileRecords& b, std::vector<uint8_t>& out,
                std::vector<std::string>& lines, std::string& error);

}  // namespace dyr::lib
