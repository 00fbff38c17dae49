/*
 * Draws contact sheets as PNG files, for one input or for several into a folder. run_sheet checks
 * the output, has make_sheet draw into memory, then writes the picture. run_sheets resolves the
 * output names and makes the folder first, then runs run_sheet for each input through
 * run_each_said, which keeps their messages apart.
 */
#include "dyrtool/sheet.h"

#include <cstdio>
#include <filesystem>

#include "dyrtool/dyr_output.h"
#include "dyrtool/parallel.h"
#include "dyrtool/progress.h"

namespace dyrtool {

bool make_sheet(const SheetCommand& c, Sheet& s, std::string& error) {
  s = Sheet{};
  // Takes only the SheetOptions part of c, a copy whose callback can be set.
  dyr::SheetOptions options = c;
  // The total is 0 until the first callback tells how many cells there are.
  Progress progress("dyrtool sheet", "drawing frame", 0);
  options.on_cell = [&](uint32_t record, double seconds, size_t done, size_t cells) {
    detail("dyrtool sheet: record %u at %.2f s", record, seconds);
    progress.set_total(cells);
    progress.update(done);
  };
  try {
    // Assigns the base part only; unreadable stays false from the reset above.
    static_cast<dyr::Sheet&>(s) = dyr::contact_sheet(c.input, options);
    return true;
  } catch (const dyr::Error& e) {
    s.unreadable = e.fault() != dyr::Error::Fault::argument;
    error = e.reason();
    return false;
  }
}

int run_sheet(const SheetCommand& c) {
  const auto fail = [&](const std::string& message, int status) {
    say("dyrtool sheet: %s\n", message.c_str());
    return status;
  };
  if (const std::string refusal = refuse_output(c.output, {c.input}, c.force); !refusal.empty())
    return fail(refusal, 2);
  Sheet sheet;
  std::string error;
  // Status 2 when the input is at fault, 1 when an option is.
  if (!make_sheet(c, sheet, error)) return fail(c.input + ": " + error, sheet.unreadable ? 2 : 1);
  if (!dyr::write_png_rgb(c.output, sheet.rgb.data(), sheet.width, sheet.height, error))
    return fail(error, 1);
  if (!quiet())
    show("%s: %zu frames, %dx%d\n", c.output.c_str(), sheet.records.size(), sheet.width,
         sheet.height);
  return 0;
}

int run_sheets(const SheetCommand& command, const std::vector<std::string>& inputs, unsigned jobs) {
  SheetCommand c = command;
  // A single input keeps c.output as a file name; it is not taken as a folder.
  if (inputs.size() == 1) {
    c.input = inputs[0];
    return run_sheet(c);
  }
  std::vector<std::string> outputs;
  if (const std::string refusal = outputs_in_folder(inputs, c.output, ".png", outputs);
      !refusal.empty()) {
    say("dyrtool sheet: %s\n", refusal.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(c.output, ec);
  // This test decides, not the error of the call above, so a folder that already exists will do.
  if (!std::filesystem::is_directory(c.output, ec)) {
    say("dyrtool sheet: %s: cannot be made a folder\n", c.output.c_str());
    return 1;
  }
  return run_each_said(inputs.size(), jobs, [&](size_t i) {
    // A copy for each input, as several of these run at the same time.
    SheetCommand one = c;
    one.input = inputs[i];
    one.output = outputs[i];
    return run_sheet(one);
  });
}

}  // namespace dyrtool
