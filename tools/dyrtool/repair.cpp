/*
 * Checks that the output may be written, repairs the input in memory, reports the notes and
 * changes, and only then writes the result. Status 2 means a refused output or an input that could
 * not be used, 1 a bad argument or a failed write.
 */
#include "dyrtool/repair.h"

#include <cstdio>

#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"

namespace dyrtool {

int run_repair(const RepairCommand& c) {
  const auto fail = [&](const std::string& message, int status) {
    say("dyrtool repair: %s\n", message.c_str());
    return status;
  };
  if (const std::string refusal = refuse_output(c.output, {c.input}, c.force); !refusal.empty())
    return fail(refusal, 2);
  dyr::RepairResult result;
  try {
    result = dyr::repair(c.input, {c.loop, c.fix_size});
  } catch (const dyr::Error& e) {
    return fail(e.what(), e.fault() == dyr::Error::Fault::argument ? 1 : 2);
  }
  std::string error;
  if (!quiet()) {
    for (const std::string& n : result.notes) show("note: %s\n", n.c_str());
    if (result.changes.empty())
      show(result.size_differs && !c.fix_size
               ? "%s: nothing repaired (--fix-size would set the picture size)\n"
               : "%s: nothing to repair\n",
           c.input.c_str());
  }
  // With no changes no output is written, and the status is still 0.
  if (result.changes.empty()) return 0;
  if (!write_output(c.output, result.bytes, error)) return fail(error, 1);
  if (!quiet()) {
    show("%s -> %s:\n", c.input.c_str(), c.output.c_str());
    for (const std::string& ch : result.changes) show("  %s\n", ch.c_str());
  }
  return 0;
}

}  // namespace dyrtool
