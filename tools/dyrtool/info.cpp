/*
 * Opens DYR files without drawing them and turns each dyr::Info into a text or JSON report.
 * run_info hands every path to info_of through run_each; info_of puts the report, the error text
 * and the status into an InfoRun and prints nothing itself, so that one file's result stays apart
 * from another's. build_info opens a file the same way but gives back the report itself, with a
 * failure as false and a reason.
 */
#include "dyrtool/info.h"

#include <cstdio>

#include "dyrtool/json.h"
#include "dyrtool/progress.h"

namespace dyrtool {

std::string info_text(const dyr::Info& r) {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%s: %s%s, %dx%u, %u %s\n", r.path.c_str(),
                r.header.magic.c_str(), r.header.fixed_timing ? ", fixed timing" : "",
                r.header.width, r.header.height, r.header.frame_count,
                r.header.frame_count == 1 ? "frame" : "frames");
  out += line;
  out += "    #    offset  type  delay              payload  what\n";
  for (const dyr::Record& e : r.records) {
    // The text shows no type for the first record; the JSON report gives the number for every
    // record.
    const std::string type = e.role == dyr::RecordRole::first ? "-" : std::to_string(e.type);
    // A tick is 10 ms: a delay of 5 prints as "5 (50 ms)".
    const std::string delay =
        std::to_string(e.delay) + " (" + std::to_string(e.delay * 10) + " ms)";
    std::snprintf(line, sizeof line, "  %3d  %8u  %4s  %-17s %8u  ", e.index, e.offset,
                  type.c_str(), delay.c_str(), e.payload_bytes);
    // The description is appended directly, so its length is not bound by the size of line.
    out += line + e.description + (e.cut ? " [cut short]" : "") + "\n";
  }
  // No newline yet: the time of a repeated pass, if there is one, continues this line, and the
  // newline after it ends both cases.
  std::snprintf(line, sizeof line, "one pass: %.2f s", r.pass_seconds);
  out += line;
  if (r.has_loop_back) {
    std::snprintf(line, sizeof line,
                  "; repeated: %.2f s a pass from frame 2 to the loop-back record",
                  r.repeat_pass_seconds);
    out += line;
  }
  out += "\n";
  for (const std::string& n : r.notes) out += "note: " + n + "\n";
  if (r.problems.empty()) {
    out += "no problems found\n";
  } else {
    for (const dyr::Problem& p : r.problems) out += "problem: " + p.message + "\n";
  }
  if (!r.repair.empty())
    out += "repair: dyrtool repair can mend this (" + r.repair + "): dyrtool repair " + r.path +
           " -o FIXED.DYR\n";
  return out;
}

std::string info_json(const dyr::Info& r) {
  JsonWriter j;
  j.begin_object();
  j.key("file").value(r.path);
  j.key("header").begin_object();
  // The magic is converted from Shift-JIS because JSON text has to be UTF-8.
  j.key("magic").value(
      dyr::sjis_to_utf8(std::vector<uint8_t>(r.header.magic.begin(), r.header.magic.end())));
  j.key("fixed_timing").value(r.header.fixed_timing);
  j.key("width").value(int64_t{r.header.width});
  j.key("height").value(int64_t{r.header.height});
  j.key("frame_count").value(int64_t{r.header.frame_count});
  j.end_object();
  j.key("records").begin_array();
  for (const dyr::Record& e : r.records) {
    j.begin_object();
    j.key("index").value(int64_t{e.index});
    j.key("role").value(e.role == dyr::RecordRole::first       ? "first"
                        : e.role == dyr::RecordRole::loop_back ? "loop_back"
                                                               : "frame");
    j.key("offset").value(int64_t{e.offset});
    j.key("type").value(int64_t{e.type});
    j.key("delay_ticks").value(int64_t{e.delay});
    // Widened before the multiplication, so that the product is formed in 64 bits.
    j.key("delay_ms").value(int64_t{e.delay} * 10);
    j.key("payload_bytes").value(int64_t{e.payload_bytes});
    j.key("kind").value(dyr::kind_name(e.kind));
    j.key("description").value(e.description);
    j.key("plane_bytes").value(int64_t{e.calls.plane_writes});
    j.key("planes").value(int64_t{e.calls.planes});
    j.key("palette").value(e.calls.palette);
    // The key is left out for other kinds of record, so a consumer must not expect it everywhere.
    if (e.kind == dyr::RecordKind::text) j.key("text").value(e.text_utf8);
    j.key("cut").value(e.cut);
    j.end_object();
  }
  j.end_array();
  j.key("loop_back").value(r.has_loop_back);
  j.key("pass_seconds").value(r.pass_seconds);
  // The key is written either way, with null when there is no loop-back record, so the object
  // keeps the same keys.
  if (r.has_loop_back) {
    j.key("repeat_pass_seconds").value(r.repeat_pass_seconds);
  } else {
    j.key("repeat_pass_seconds").null();
  }
  j.key("problems").begin_array();
  for (const dyr::Problem& p : r.problems) j.value(p.message);
  j.end_array();
  j.key("notes").begin_array();
  for (const std::string& n : r.notes) j.value(n);
  j.end_array();
  j.end_object();
  return j.text() + "\n";
}

bool build_info(const std::string& path, InfoReport& report, std::string& error) {
  try {
    // The report shows no picture: the plane writes are counted, not drawn.
    dyr::Options options;
    options.draw = false;
    // A throw comes before the assignment, so a failed call leaves report as it was.
    report = dyr::Animation::open(path, options).info();
    return true;
  } catch (const dyr::Error& e) {
    error = e.reason();
    return false;
  }
}

int run_info(const std::string& path, bool json) {
  return run_info(std::vector<std::string>{path}, json, 1);
}

namespace {

// One file's report as running it alone gives it.
InfoRun info_of(const std::string& path, bool json) {
  InfoRun run;
  try {
    // The report shows no picture: the plane writes are counted, not drawn.
    dyr::Options options;
    options.draw = false;
    // a is a named variable so that it lives as long as report, which is bound to what info()
    // returns.
    dyr::Animation a = dyr::Animation::open(path, options);
    const dyr::Info& report = a.info();
    // The text report shows the file's name and text as printable text;
    // JSON escapes them itself.
    run.out = json ? info_json(report) : printable(info_text(report));
    // A file with problems still gives its full report, with status 1. Status 2 means that there
    // is no report, only the error text.
    run.status = report.problems.empty() ? 0 : 1;
  } catch (const dyr::Error& e) {
    run.err = printable("dyrtool info: " + path + ": " + e.reason() + "\n");
    run.status = 2;
  }
  return run;
}

}  // namespace

int run_info(const std::vector<std::string>& paths, bool json, unsigned jobs) {
  return run_each(paths.size(), jobs, [&](size_t i) { return info_of(paths[i], json); });
}

}  // namespace dyrtool
