// dyrtool: inspection, conversion and authoring of DYR animation files.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dyrtool/cli.h"
#include "dyrtool/progress.h"
#include "host/output_file.h"

int main(int argc, char** argv) {
  // An interrupted command leaves no temporary file behind, and a write past
  // a file-size limit fails (and is reported) instead of ending the process.
  host::remove_temporaries_on_signals();
  ::signal(SIGXFSZ, SIG_IGN);
  int status = dyrtool::run_cli(argc, argv);
  // What was printed must have reached standard output.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    dyrtool::say("dyrtool: standard output: cannot be written (%s)\n", std::strerror(errno));
    if (status == 0) status = 1;
  }
  return status;
}
