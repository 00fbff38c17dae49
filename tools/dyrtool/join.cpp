/*
 * Joins two DYR files into a third. The output name is checked before any work, dyr::join builds
 * the whole result in memory, and only then is it written, so a join that throws writes nothing.
 * The summary follows a successful write, unless quiet.
 */
#include "dyrtool/join.h"

#include <cstdio>

#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"

namespace dyrtool {

int run_join(const JoinCommand& c) {
  const auto fail = [&](const std::string& message, int status) {
    say("dyrtool join: %s\n", message.c_str());
    return status;
  };
  if (const std::string refusal = refuse_output(c.output, {c.first, c.second}, c.force);
      !refusal.empty())
    return fail(refusal, 2);
  dyr::JoinResult joined;
  try {
    joined = dyr::join(c.first, c.second);
  } catch (const dyr::Error& e) {
    // An argument fault gives 1; other faults give 2, like a refused output.
    return fail(e.what(), e.fault() == dyr::Error::Fault::argument ? 1 : 2);
  }
  std::string error;
  const std::vector<uint8_t>& bytes = joined.bytes;
  const std::vector<std::string>& lines = joined.lines;
  if (!write_output(c.output, bytes, error)) return fail(error, 1);
  if (!quiet()) {
    show("%s + %s -> %s: %u records\n", c.first.c_str(), c.second.c_str(), c.output.c_str(),
         static_cast<unsigned>(joined.frame_count));
    for (const std::string& l : lines) show("  %s\n", l.c_str());
  }
  return 0;
}

}  // namespace dyrtool
