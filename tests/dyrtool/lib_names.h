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

}  // namespace dyrtool
