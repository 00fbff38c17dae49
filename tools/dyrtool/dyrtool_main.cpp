// dyrtool: inspection, conversion and authoring of DYR animation files.
#include "dyrtool/cli.h"

int main(int argc, char** argv) {
  return dyrtool::run_cli(argc, argv);
}
