// `dyrtool sheet`: a contact sheet of a file's frames, each the picture the
// player shows after that record, with its record number and start time
// under it, in a grid that fits a width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dyrtool/api.h"

namespace dyrtool {

struct SheetCommand : dyr::SheetOptions {
  std::string input;
  std::string output;
  bool force = false;  // an existing output is replaced
};

using dyr::SHEET_GAP;
using dyr::SHEET_LABEL;
using dyr::sheet_records;

struct Sheet : dyr::Sheet {
  bool unreadable = false;  // the input is no DYR file, or cannot be read
};

bool make_sheet(const SheetCommand& command, Sheet& sheet, std::string& error);
int run_sheet(const SheetCommand& command);
// One file as run_sheet, or several into the folder command.output,
// OUT/NAME.png each, jobs at a time; the status is the highest of theirs.
int run_sheets(const SheetCommand& command, const std::vector<std::string>& inputs, unsigned jobs);

}  // namespace dyrtool
