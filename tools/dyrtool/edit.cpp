/*
 * Turns the text of the edit options into values and carries out the edit. The parsers return
 * false with a message in error when the text is malformed. run_edit checks that there is
 * something to do and that the output is allowed, has dyr::edit build the whole result in memory,
 * and only then writes it and prints the summary.
 */
#include "dyrtool/edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "dyrtool/api.h"
#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"

namespace dyrtool {

namespace {

constexpr uint32_t MAX_DELAY = dyr::DELAY_TICKS_MAX;

bool parse_number(const std::string& s, uint32_t& v) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits.
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

}  // namespace

bool parse_cut(const std::string& text, std::pair<uint32_t, uint32_t>& cut, std::string& error) {
  const size_t dots = text.find("..");
  // Set before any check, so the early returns share it; it stays set on success too, and only the
  // return value tells the outcome.
  error = "--cut=" + text + ": give the first and last record to keep, as A..B (A.. or ..B)";
  if (dots == std::string::npos) return false;
  const std::string a = text.substr(0, dots), b = text.substr(dots + 2);
  // An omitted side keeps its default: "5.." gives {5, 0} and "..8" gives {1, 8}.
  cut = {1, 0};
  if (!a.empty() && !parse_number(a, cut.first)) return false;
  if (!b.empty() && !parse_number(b, cut.second)) return false;
  // A typed last record of 0 is refused here, since first is at least 1; 0 means "to the end" only
  // when B is left out.
  if (cut.first == 0 || (!b.empty() && cut.second < cut.first)) {
    error = "--cut=" + text + ": records count from 1, and the last kept comes after the first";
    return false;
  }
  return true;
}

bool parse_delays(const std::string& text, std::vector<std::pair<uint32_t, uint32_t>>& out,
                  std::string& error) {
  std::stringstream s(text);
  // Items are appended as they pass, so those before a bad one remain in out. A trailing comma
  // adds no item, but an empty item between commas is refused.
  for (std::string item; std::getline(s, item, ',');) {
    const size_t colon = item.find(':');
    uint32_t record = 0, ticks = 0;
    if (colon == std::string::npos || !parse_number(item.substr(0, colon), record) ||
        !parse_number(item.substr(colon + 1), ticks) || record == 0 || ticks > MAX_DELAY) {
      error = "--delays: \"" + item +
              "\" is not RECORD:TICKS (a record from 1, a delay of 0 to 65535 ticks)";
      return false;
    }
    out.emplace_back(record, ticks);
  }
  if (out.empty()) {
    error = "--delays takes RECORD:TICKS,... (such as 2:10,5:30)";
    return false;
  }
  return true;
}

bool parse_text_insert(const std::string& text, TextInsert& out, std::string& error) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || !parse_number(text.substr(0, colon), out.after) ||
      out.after == 0) {
    error = "--text=" + text + ": give the record it follows and the text, as 3:\"Hello\"";
    return false;
  }
  // Only the first colon separates, so "3:a:b" follows record 3 with the text "a:b".
  out.utf8 = text.substr(colon + 1);
  return true;
}

int run_edit(const EditCommand& c) {
  const auto fail = [&](const std::string& message, int status) {
    say("dyrtool edit: %s\n", message.c_str());
    return status;
  };
  const bool anything = c.delay || !c.delays.empty() || c.speed || c.cut || !c.texts.empty() ||
                        c.drop_text || !c.palette_file.empty() || c.mark;
  if (!anything)
    return fail(
        "nothing to do: give --delay, --delays, --speed, --cut, --text, --drop-text, "
        "--palette, --mark or --no-mark",
        2);
  std::vector<std::string> inputs = {c.input};
  // The palette file is read as well, so the output must not replace it either.
  if (!c.palette_file.empty()) inputs.push_back(c.palette_file);
  if (const std::string refusal = refuse_output(c.output, inputs, c.force); !refusal.empty())
    return fail(refusal, 2);
  dyr::EditResult edited;
  try {
    edited = dyr::edit(c.input, c);
  } catch (const dyr::Error& e) {
    // An argument fault exits with 1, any other dyr::Error with 2; nothing has been written yet.
    return fail(e.what(), e.fault() == dyr::Error::Fault::argument ? 1 : 2);
  }
  std::string error;
  const std::vector<uint8_t>& bytes = edited.bytes;
  const std::vector<std::string>& lines = edited.lines;
  if (!write_output(c.output, bytes, error)) return fail(error, 1);
  if (!quiet()) {
    show("%s -> %s: %u records\n", c.input.c_str(), c.output.c_str(),
         static_cast<unsigned>(edited.frame_count));
    for (const std::string& l : lines) show("  %s\n", l.c_str());
  }
  return 0;
}

}  // namespace dyrtool
