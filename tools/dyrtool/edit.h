// `dyrtool edit`: retime, trim, caption and recolour a file. Record numbers
// are the input's, as `dyrtool info` lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dyrtool/api.h"

namespace dyrtool {

using dyr::TextInsert;

// The edit (--delay, --delays, --speed, --cut, --text, --drop-text,
// --palette, --mark / --no-mark) and the files.
struct EditCommand : dyr::EditOptions {
  std::string input;
  std::string output;
  bool force = false;  // an existing output is replaced
};

// "A..B", "A.." (to the last record) or "..B"; last is 0 for "to the end".
bool parse_cut(const std::string& text, std::pair<uint32_t, uint32_t>& cut, std::string& error);
// "I:N,I:N,..."
bool parse_delays(const std::string& text, std::vector<std::pair<uint32_t, uint32_t>>& out,
                  std::string& error);
// "I:TEXT"
bool parse_text_insert(const std::string& text, TextInsert& out, std::string& error);

int run_edit(const EditCommand& command);

}  // namespace dyrtool
