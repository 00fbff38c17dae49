// dyrtool: inspection, conversion and authoring of DYR animation files.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "dyr/output.hpp"
#include "dyrtool/cli.h"
#include "dyrtool/progress.h"

int main(int argc, char** argv) {
  // An interrupted command leaves no temporary file behind, and a write past
  // a file-size limit fails (and is reported) instead of ending the process.
  dyr::remove_temporaries_on_signals();
  ::signal(SIGXFSZ, SIG_IGN);
  int status = 0;
  try {
    status = dyrtool::run_cli(argc, argv);
  } catch (const std::exception& e) {
    // Memory ran out, or a thread could not be had. Whatever the command was
    // holding has been given back on the way here (an output being written
    // is removed): an output that was being made could not be made;
    // otherwise the input could not be read.
    const bool writing = dyr::output_abandoned_by_exception();
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    dyrtool::say("%s: %s%s\n", dyrtool::command_name().c_str(), memory ? "out of memory" : e.what(),
                 writing ? "; the output was not made" : "");
    status = writing ? 1 : 2;
  }
  // What was printed must have reached standard output.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    dyrtool::say("dyrtool: standard output: cannot be written (%s)\n", std::strerror(errno));
    if (status == 0) status = 1;
  }
  return status;
}
