// The text and pause records that `dyrtool encode --text=FILE` adds, read
// from the small line format described in docs/text-records.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dyrtool/api.h"

namespace dyrtool {

// Parses the whole text; on failure error names the line and the fault.
bool parse_text_records(const std::string& text, std::vector<TextEvent>& out, std::string& error);
bool read_text_records(const std::string& path, std::vector<TextEvent>& out, std::string& error);
// One --text=I:WORDS, as edit takes it too: a text record of WORDS (UTF-8)
// at the message position after frame I.
bool parse_text_words(const std::string& argument, TextEvent& out, std::string& error);

}  // namespace dyrtool
