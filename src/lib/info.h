// The report of `dyrtool info`: the header, every record with what it does,
// the length of one pass, and every problem found in the file.
#pragma once

#include <string>
#include <vector>

#include "lib/session.h"

namespace dyr::lib {

struct RecordEntry {
  RecordInfo info;
  std::string kind;         // full_picture, delta, text, pause, none
  std::string description;  // what it does, in words
  std::string text;         // text records: the text as UTF-8, control characters removed
  uint8_t text_column = 0, text_row = 0;
  std::vector<uint8_t> text_sjis;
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

// The report of a session opened already (without drawing). The path is the
// report's name for the file.
void build_info(Session& session, const std::string& path, InfoReport& report);
// What one record does, in words, with the problems it shows (describe the
// first picture with the header it is checked against).
void describe_record(const HeaderInfo& header, const FileBytes& bytes, RecordEntry& entry,
                     std::vector<std::string>& problems);

}  // namespace dyr::lib
