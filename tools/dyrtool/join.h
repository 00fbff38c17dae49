// `dyrtool join A B -o OUT`: B's frames after A's, the first of them as a
// delta from A's last picture (with B's palette when it differs).
#pragma once

#include <string>
#include <vector>

#include "dyrtool/api.h"

namespace dyrtool {

struct JoinCommand {
  std::string first;
  std::string second;
  std::string output;
  bool force = false;  // an existing output is replaced
};

int run_join(const JoinCommand& command);

}  // namespace dyrtool
