// Runs the real dyrload binary headless on the virtual clock, with its state
// dump and trace, for the end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Result {
  int status = -1;      // the exit status, when it exited
  bool exited = false;  // false: killed by a signal or by the time limit
  bool timed_out = false;
  std::string out, err;       // standard output (raw console bytes), standard error
  std::vector<uint8_t> dump;  // --dump-state
  std::string trace;          // --trace
};

// dyrload --display=none --clock=virtual --console=raw --dump-state=.. --trace=..
// HOST... FILE OPTIONS..., standard input from stdin_path.
Result run_dyrload(const std::vector<std::string>& host_options, const std::string& file,
                   const std::vector<std::string>& options,
                   const std::string& stdin_path = "/dev/null", int time_limit_ms = 20000);

bool dyrload_built();

}  // namespace e2e
