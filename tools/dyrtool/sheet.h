// `dyrtool sheet`: a contact sheet of a file's frames, each the picture the
// player shows after that record, with its record number and start time
// under it, in a grid that fits a width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dyrtool {

struct SheetCommand {
  std::string input;
  std::string output;
  uint32_t every = 1;   // every Nth record
  uint32_t frames = 0;  // or this many spread evenly (0: use every)
  uint32_t width = 1280;
  uint32_t columns = 4;
  bool text = true;
  bool force = false;  // an existing output is replaced
};

// The layout, fixed so that tests and scripts can find a cell.
constexpr int SHEET_GAP = 8;
constexpr int SHEET_LABEL = 20;  // a 16-line label and its margins

struct Sheet {
  int width = 0, height = 0;
  int cell_width = 0, cell_height = 0;  // one picture as drawn
  std::vector<uint32_t> records;        // the record in each cell, in order
  std::vector<uint8_t> rgb;
  bool unreadable = false;  // the input is no DYR file, or cannot be read
};

// The records a sheet shows out of a pass of pass records.
std::vector<uint32_t> sheet_records(uint32_t pass, uint32_t every, uint32_t frames);

bool make_sheet(const SheetCommand& command, Sheet& sheet, std::string& error);
int run_sheet(const SheetCommand& command);

}  // namespace dyrtool
