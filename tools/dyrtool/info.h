// `dyrtool info`: the header, every record with what it does, the length
// of one pass, and every problem found in the file (dyr::Info), as text or
// JSON.
#pragma once

#include <string>
#include <vector>

#include "dyrtool/api.h"
#include "dyrtool/parallel.h"

namespace dyrtool {

using InfoReport = dyr::Info;

// The report of one file, opened without drawing; false (with the reason)
// when it cannot be read as a DYR file at all.
bool build_info(const std::string& path, InfoReport& report, std::string& error);

std::string info_text(const dyr::Info& report);
std::string info_json(const dyr::Info& report);

// Each file's report in turn, jobs files at a time. The status is the
// highest of the files': 0 clean; 1 problems found; 2 a file cannot be read.
int run_info(const std::vector<std::string>& paths, bool json, unsigned jobs);
// One file.
int run_info(const std::string& path, bool json);

}  // namespace dyrtool
