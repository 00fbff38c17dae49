// `dyrtool edit`: retime, trim, caption and recolour a file. Record numbers
// are the input's, as `dyrtool info` lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/dyr_writer.h"
#include "dyrtool/file_records.h"

namespace dyrtool {

struct TextInsert {
  uint32_t after = 0;  // the record it follows
  std::string utf8;
};

struct EditCommand {
  std::string input;
  std::string output;
  std::optional<uint32_t> delay;                      // --delay
  std::vector<std::pair<uint32_t, uint32_t>> delays;  // --delays: record, ticks
  std::optional<double> speed;                        // --speed
  std::optional<std::pair<uint32_t, uint32_t>> cut;   // --cut: first and last record
  std::vector<TextInsert> texts;                      // --text
  bool drop_text = false;
  std::string palette_file;  // --palette
  std::optional<bool> mark;  // --mark / --no-mark
  bool force = false;        // an existing output is replaced
};

// "A..B", "A.." (to the last record) or "..B"; last is 0 for "to the end".
bool parse_cut(const std::string& text, std::pair<uint32_t, uint32_t>& cut, std::string& error);
// "I:N,I:N,..."
bool parse_delays(const std::string& text, std::vector<std::pair<uint32_t, uint32_t>>& out,
                  std::string& error);
// "I:TEXT"
bool parse_text_insert(const std::string& text, TextInsert& out, std::string& error);
// Sixteen lines of three levels 0..15 ("R G B", '#' starts a comment), or
// the first picture's palette of a DYR file.
bool read_palette(const std::string& path, dyrfile::Palette& palette, std::string& error);

// The edited file; the lines say what was done.
bool edit_file(const FileRecords& file, const EditCommand& command, std::vector<uint8_t>& out,
               std::vector<std::string>& lines, std::string& error);

int run_edit(const EditCommand& command);

}  // namespace dyrtool
