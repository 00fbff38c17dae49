// The dyrtool command line: info, export, encode and thumbnail, with CLI11.
#pragma once

namespace dyrtool {

int run_cli(int argc, char** argv);

}  // namespace dyrtool
