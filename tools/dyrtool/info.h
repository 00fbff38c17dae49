// `dyrtool info`: the header, every record with what it does, the length
// of one pass, and every problem found in the file.
#pragma once

#include <string>
#include <vector>

#include "dyrtool/session.h"

namespace dyrtool {

struct RecordEntry {
  RecordInfo info;
  std::string kind;         // full_picture, delta, text, pause, none
  std::string description;  // what it does, in words
  std::string text;         // text records: the text as UTF-8, control characters removed
};

struct InfoReport {
  std::string path;
  HeaderInfo header;
  std::vector<RecordEntry> records;  // the loop-back record last, when there is one
  bool has_loop_back = false;
  double pass_seconds = 0;         // records 1 to frame_count
  double repeat_pass_seconds = 0;  // records 2 to frame_count and the loop-back record
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  // What `dyrtool repair` would mend, when it can mend anything ("" when not).
  std::string repair;
};

// False (with error) when the file cannot be read as a DYR file at all.
bool build_info(const std::string& path, InfoReport& report, std::string& error);
std::string info_text(const InfoReport& report);
std::string info_json(const InfoReport& report);

// 0: clean; 1: problems found; 2: the file cannot be read.
int run_info(const std::string& path, bool json);

}  // namespace dyrtool
