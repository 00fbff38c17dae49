// `dyrtool repair`: mends what old disks and transfers do to a file. A
// stream that ends inside a record is cut at the last whole record; a frame
// count that disagrees with the records present is set to them; --loop adds
// the loop-back record that restores the first picture; a header size that
// disagrees with the first picture is reported and, with --fix-size, set
// from it. Every other byte stays as it was.
#pragma once

#include <string>
#include <vector>

#include "dyrtool/file_records.h"

namespace dyrtool {

struct RepairCommand {
  std::string input;
  std::string output;
  bool loop = false;
  bool fix_size = false;
  bool force = false;  // an existing output is replaced
};

struct RepairResult {
  std::vector<std::string> changes;  // what was changed, in file order
  std::vector<std::string> notes;    // found and left as it is
  std::vector<uint8_t> bytes;        // the mended file (empty when nothing changed)
  bool size_differs = false;         // the header's size is not the first picture's
};

// False, with the reason, when the file cannot be mended at all.
bool repair_file(const FileRecords& file, const RepairCommand& command, RepairResult& result,
                 std::string& error);

int run_repair(const RepairCommand& command);

}  // namespace dyrtool
