#include "dyrtool/sheet.h"

#include <cstdio>

#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"

namespace dyrtool {

bool make_sheet(const SheetCommand& c, Sheet& s, std::string& error) {
  s = Sheet{};
  dyr::SheetOptions options = c;
  Progress progress("dyrtool sheet", "drawing frame", 0);
  options.on_cell = [&](uint32_t record, double seconds, size_t done, size_t cells) {
    detail("dyrtool sheet: record %u at %.2f s", record, seconds);
    progress.set_total(cells);
    progress.update(done);
  };
  try {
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
  if (!make_sheet(c, sheet, error)) return fail(c.input + ": " + error, sheet.unreadable ? 2 : 1);
  if (!dyr::write_png_rgb(c.output, sheet.rgb.data(), sheet.width, sheet.height, error))
    return fail(error, 1);
  if (!quiet())
    show("%s: %zu frames, %dx%d\n", c.output.c_str(), sheet.records.size(), sheet.width,
         sheet.height);
  return 0;
}

}  // namespace dyrtool
