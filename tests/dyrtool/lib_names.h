// The library's own pieces under the names the tool's tests use.
#pragma once

#include <string>
#include <vector>

#include "dyrtool/info.h"

#include "lib/delta_encoder.h"
#include "lib/edit.h"
#include "lib/file_records.h"
#include "lib/info.h"
#include "lib/join.h"
#include "lib/planes.h"
#include "lib/quantise.h"
#include "lib/repair.h"
#include "lib/session.h"
#include "lib/sjis.h"

namespace dyr::lib {

// The report of a file, opened without drawing as `dyrtool info` opens it.
inline bool build_info(const std::string& path, InfoReport& report, std::string& error) {
  Session session;
  if (!session.open(path, TimingOptions{}, error, false)) return false;
  build_info(session, path, report);
  return true;
}

}  // namespace dyr::lib

namespace dyrtool {
using namespace dyr::lib;

// The report as `dyrtool info` gives it, through the public API.
using InfoReport = dyr::Info;
inline bool build_info(const std::string& path, InfoReport& report, std::string& error) {
  try {
    dyr::Options options;
    options.draw = false;
    report = dyr::Animation::open(path, options).info();
    return true;
  } catch (const dyr::Error& e) {
    error = e.reason();
    return false;
  }
}
// One file's `dyrtool info`.
inline int run_info(const std::string& path, bool json) {
  return run_info(std::vector<std::string>{path}, json, 1);
}

}  // namespace dyrtool
