// `dyrtool repair`: mends what old disks and transfers do to a file. A
// stream that ends inside a record is cut at the last whole record; a frame
// count that disagrees with the records present is set to them; --loop adds
// the loop-back record that restores the first picture; a header size that
// disagrees with the first picture is reported and, with --fix-size, set
// from it. Every other byte stays as it was.
#pragma once

#include <string>
#include <vector>

#include "dyrtool/api.h"

namespace dyrtool {

struct RepairCommand {
  std::string input;
  std::string output;
  bool loop = false;
  bool fix_size = false;
  bool force = false;  // an existing output is replaced
};

int run_repair(const RepairCommand& command);

}  // namespace dyrtool
