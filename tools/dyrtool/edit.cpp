#include "dyrtool/edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"
#include "dyrtool/sjis.h"

namespace dyrtool {

namespace {

constexpr uint32_t MAX_PASS = 255;
constexpr uint32_t MAX_DELAY = 65535;
constexpr size_t TEXT_FIELD_BYTES = 80;  // the most a text record holds
constexpr size_t PALETTE_BLOCK_BYTES = 48;

bool parse_number(const std::string& s, uint32_t& v) {
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

// One record of the result: its bytes (framing included), where it came from.
struct OutRecord {
  std::vector<uint8_t> bytes;
  uint32_t source = 0;  // the input's record number, 0 for a new one
  uint16_t delay() const { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
  uint8_t type() const { return bytes[2]; }
  void set_delay(uint32_t d) {
    bytes[0] = static_cast<uint8_t>(d);
    bytes[1] = static_cast<uint8_t>(d >> 8);
  }
};

std::vector<uint8_t> text_record(const std::vector<uint8_t>& sjis) {
  dyrfile::Writer w;
  w.record(0, dyr::RECORD_TEXT).byte(0).byte(0xFF).byte(0xFF).raw(sjis);
  if (sjis.size() < TEXT_FIELD_BYTES) w.byte(0);  // 80 bytes need no end
  return std::move(w.bytes);
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

}  // namespace

bool parse_cut(const std::string& text, std::pair<uint32_t, uint32_t>& cut, std::string& error) {
  const size_t dots = text.find("..");
  error = "--cut=" + text + ": give the first and last record to keep, as A..B (A.. or ..B)";
  if (dots == std::string::npos) return false;
  const std::string a = text.substr(0, dots), b = text.substr(dots + 2);
  cut = {1, 0};
  if (!a.empty() && !parse_number(a, cut.first)) return false;
  if (!b.empty() && !parse_number(b, cut.second)) return false;
  if (cut.first == 0 || (!b.empty() && cut.second < cut.first)) {
    error = "--cut=" + text + ": records count from 1, and the last kept comes after the first";
    return false;
  }
  return true;
}

bool parse_delays(const std::string& text, std::vector<std::pair<uint32_t, uint32_t>>& out,
                  std::string& error) {
  std::stringstream s(text);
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
  out.utf8 = text.substr(colon + 1);
  return true;
}

bool read_palette(const std::string& path, dyrfile::Palette& palette, std::string& error) {
  FileRecords other;
  std::string text;
  if (!read_text_file(path, text, error)) return false;
  if (text.compare(0, dyr::MAGIC_BYTES, dyr::MAGIC_DYR05) == 0 ||
      text.compare(0, dyr::MAGIC_BYTES, dyr::MAGIC_DYR06) == 0) {
    // Another animation file: the palette its first picture loads.
    const size_t pixels = static_cast<size_t>(HEADER_BYTES) + 3;
    const std::vector<uint8_t> b(text.begin(), text.end());
    if (b.size() < pixels + 8) {
      error = path + ": its first picture is cut short";
      return false;
    }
    const uint32_t row_bytes = ((b[pixels + 4] | b[pixels + 5] << 8) >> 3) + 1;
    const uint32_t lines = (b[pixels + 6] | b[pixels + 7] << 8) + 1u;
    const size_t block = pixels + 8 + size_t{4} * row_bytes * lines + 2;
    if (b.size() < block + PALETTE_BLOCK_BYTES) {
      error = path + ": its first picture is cut short before the palette";
      return false;
    }
    for (int i = 0; i < 16; ++i)
      palette[i] = {static_cast<uint8_t>(b[block + i * 3] & 15),
                    static_cast<uint8_t>(b[block + i * 3 + 1] & 15),
                    static_cast<uint8_t>(b[block + i * 3 + 2] & 15)};
    return true;
  }
  std::stringstream s(text);
  int entries = 0, line_number = 0;
  for (std::string line; std::getline(s, line);) {
    ++line_number;
    line = line.substr(0, line.find('#'));
    std::replace(line.begin(), line.end(), ',', ' ');
    std::stringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.empty()) continue;
    uint32_t level[3] = {};
    bool ok = words.size() == 3;
    for (size_t i = 0; ok && i < 3; ++i) ok = parse_number(words[i], level[i]) && level[i] <= 15;
    if (!ok) {
      error = path + ": line " + std::to_string(line_number) +
              ": an entry is three levels 0 to 15 (red green blue)";
      return false;
    }
    if (entries == 16) {
      error = path + ": line " + std::to_string(line_number) + ": more than 16 entries";
      return false;
    }
    palette[entries++] = {static_cast<uint8_t>(level[0]), static_cast<uint8_t>(level[1]),
                          static_cast<uint8_t>(level[2])};
  }
  if (entries != 16) {
    error = path + ": " + std::to_string(entries) + " entries; a palette has 16";
    return false;
  }
  return true;
}

bool edit_file(const FileRecords& f, const EditCommand& c, std::vector<uint8_t>& out,
               std::vector<std::string>& lines, std::string& error) {
  if (f.cut || f.records.size() < f.pass()) {
    error = "the stream ends before the pass is complete; run dyrtool repair first";
    return false;
  }
  const uint32_t pass = f.pass();
  const bool had_loop_back = f.records.size() > pass;
  const auto check_record = [&](uint32_t n, const std::string& what) {
    if (n >= 1 && n <= pass) return true;
    error = what + ": record " + std::to_string(n) + " is not in the file (records 1 to " +
            std::to_string(pass) + ")";
    return false;
  };
  uint32_t first = 1, last = pass;
  if (c.cut) {
    first = c.cut->first;
    last = c.cut->second == 0 ? pass : c.cut->second;
    if (!check_record(first, "--cut") || !check_record(last, "--cut")) return false;
  }
  const auto kept = [&](uint32_t n) { return n >= first && n <= last; };
  for (const auto& [record, ticks] : c.delays)
    if (!check_record(record, "--delays")) return false;
  for (const auto& [record, ticks] : c.delays)
    if (!kept(record)) {
      error = "--delays: record " + std::to_string(record) + " is cut away";
      return false;
    }
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> inserts;
  for (const TextInsert& t : c.texts) {
    if (!check_record(t.after, "--text")) return false;
    if (!kept(t.after)) {
      error = "--text: record " + std::to_string(t.after) + " is cut away";
      return false;
    }
    for (unsigned char ch : t.utf8)
      if (ch < 0x20 || ch == 0x7F) {
        error = "--text: \"" + t.utf8 +
                "\" holds a control character, which a text record "
                "would send to the console as it is";
        return false;
      }
    std::vector<uint8_t> sjis;
    if (!utf8_to_sjis(t.utf8, sjis, error)) {
      error = "--text: " + error;
      return false;
    }
    if (sjis.size() > TEXT_FIELD_BYTES) {
      error = "--text: \"" + t.utf8 + "\" takes " + std::to_string(sjis.size()) +
              " bytes in Shift-JIS; a text record holds at most 80";
      return false;
    }
    inserts.emplace_back(t.after, std::move(sjis));
  }
  dyrfile::Palette new_palette{};
  if (!c.palette_file.empty() && !read_palette(c.palette_file, new_palette, error)) return false;

  // The records kept, the first of them as a full picture of what the input
  // shows there.
  std::vector<OutRecord> records;
  if (first == 1) {
    records.push_back({f.record_bytes(0), 1});
  } else {
    // The picture shown at record A as the new first picture, then the text
    // screen as it stands there: the text records before A once more,
    // taking no time, and A itself when it acts on the console. Whichever
    // comes last keeps A's delay.
    const FileRecord& a = f.records[first - 1];
    std::vector<uint32_t> console;
    for (uint32_t n = 2; n < first; ++n)
      if (f.records[n - 1].info.type == dyr::RECORD_TEXT) console.push_back(n);
    const bool a_console = a.info.type == dyr::RECORD_TEXT || a.info.type == dyr::RECORD_PAUSE;
    if (a_console) console.push_back(first);
    const bool picture_last = console.empty();
    records.push_back({full_picture_record(a.screen, picture_last ? a.info.delay : 0,
                                           dyr::covered_bytes(f.header.width), f.header.height),
                       picture_last ? first : 0});
    for (size_t i = 0; i < console.size(); ++i) {
      OutRecord r{f.record_bytes(console[i] - 1), 0};
      const bool carries = i + 1 == console.size();
      r.set_delay(carries ? a.info.delay : 0);
      if (carries) r.source = first;
      records.push_back(std::move(r));
    }
    lines.push_back("records " + std::to_string(first) + " to " + std::to_string(last) +
                    " kept; the picture of record " + std::to_string(first) +
                    " is the new first picture" +
                    (console.empty() ? ""
                                     : " and " + std::to_string(console.size()) +
                                           " text records put the text screen back"));
  }
  for (uint32_t n = first + 1; n <= last; ++n) records.push_back({f.record_bytes(n - 1), n});
  if (c.cut && first == 1) lines.push_back("records 1 to " + std::to_string(last) + " kept");

  // A loop-back record goes back to the new first picture.
  std::vector<uint8_t> loop_back;
  bool loop_back_palette = false;  // it ends with a palette block
  if (had_loop_back) {
    if (!c.cut) {
      loop_back = f.record_bytes(pass);
      loop_back_palette = f.records[pass].info.calls.palette;
    } else {
      const Screen& from = f.records[last - 1].screen;
      const Screen& to = f.records[first - 1].screen;
      loop_back = delta_record(from, to, f.records[pass].info.delay);
      loop_back_palette = !same_palette(from.palette, to.palette);
      lines.push_back("a loop-back record back to record " + std::to_string(first) + "'s picture");
    }
  }

  if (c.drop_text) {
    size_t dropped = 0;
    for (size_t i = 1; i < records.size();) {
      if (records[i].type() != dyr::RECORD_TEXT) {
        ++i;
        continue;
      }
      // Its time goes to the record before, so the timing stays.
      records[i - 1].set_delay(
          std::min<uint32_t>(MAX_DELAY, uint32_t{records[i - 1].delay()} + records[i].delay()));
      records.erase(records.begin() + static_cast<ptrdiff_t>(i));
      ++dropped;
    }
    if (!loop_back.empty() && loop_back[2] == dyr::RECORD_TEXT) {
      loop_back.clear();
      lines.push_back("the loop-back text record dropped");
    }
    lines.push_back(std::to_string(dropped) + " text records dropped");
  }

  for (auto& [after, sjis] : inserts) {
    const auto source = after;  // a structured binding is not captured by older compilers
    auto at = std::find_if(records.begin(), records.end(),
                           [&](const OutRecord& r) { return r.source == source; });
    // After record "after" and any text records inserted after it before.
    ++at;
    while (at != records.end() && at->source == 0) ++at;
    records.insert(at, {text_record(sjis), 0});
    lines.push_back("a text record after record " + std::to_string(after) + " (" +
                    std::to_string(sjis.size()) + " bytes in Shift-JIS)");
  }

  if (c.delay) {
    for (OutRecord& r : records) r.set_delay(*c.delay);
    if (loop_back.size() >= 3) {
      loop_back[0] = static_cast<uint8_t>(*c.delay);
      loop_back[1] = static_cast<uint8_t>(*c.delay >> 8);
    }
    lines.push_back("every delay set to " + std::to_string(*c.delay) + " ticks");
  }
  for (const auto& [record, ticks] : c.delays)
    for (OutRecord& r : records)
      if (r.source == record) r.set_delay(ticks);
  if (!c.delays.empty()) lines.push_back(std::to_string(c.delays.size()) + " delays set");
  if (c.speed) {
    const auto scaled = [&](uint32_t d) {
      if (d == 0) return uint32_t{0};
      const double v = std::round(d / *c.speed);
      return static_cast<uint32_t>(std::clamp(v, 1.0, double{MAX_DELAY}));
    };
    for (OutRecord& r : records) r.set_delay(scaled(r.delay()));
    if (loop_back.size() >= 3) {
      const uint32_t d = scaled(static_cast<uint32_t>(loop_back[0] | loop_back[1] << 8));
      loop_back[0] = static_cast<uint8_t>(d);
      loop_back[1] = static_cast<uint8_t>(d >> 8);
    }
    char words[64];
    std::snprintf(words, sizeof words, "every delay divided by %g", *c.speed);
    lines.push_back(words);
  }

  if (!c.palette_file.empty()) {
    // The first picture's palette block is its last 48 bytes.
    std::vector<uint8_t>& b = records[0].bytes;
    for (int i = 0; i < 16; ++i) {
      b[b.size() - PALETTE_BLOCK_BYTES + i * 3] = new_palette[i].red;
      b[b.size() - PALETTE_BLOCK_BYTES + i * 3 + 1] = new_palette[i].green;
      b[b.size() - PALETTE_BLOCK_BYTES + i * 3 + 2] = new_palette[i].blue;
    }
    lines.push_back("the first picture's palette taken from " + c.palette_file);
    // The loop-back record restores the first picture, so its colours too.
    if (!loop_back.empty() && loop_back[2] == dyr::RECORD_DELTA) {
      if (!loop_back_palette) {
        loop_back.back() = 0xFF;  // the palette flag
        loop_back.resize(loop_back.size() + PALETTE_BLOCK_BYTES);
      }
      for (int i = 0; i < 16; ++i) {
        loop_back[loop_back.size() - PALETTE_BLOCK_BYTES + i * 3] = new_palette[i].red;
        loop_back[loop_back.size() - PALETTE_BLOCK_BYTES + i * 3 + 1] = new_palette[i].green;
        loop_back[loop_back.size() - PALETTE_BLOCK_BYTES + i * 3 + 2] = new_palette[i].blue;
      }
      lines.push_back("the loop-back record restores that palette");
    }
    for (size_t i = 1; i < records.size(); ++i)
      if (const OutRecord& r = records[i];
          r.source > 1 && f.records[r.source - 1].info.calls.palette)
        lines.push_back("note: record " + std::to_string(r.source) +
                        " loads a palette of its own; left as it is");
  }

  if (records.size() > MAX_PASS) {
    error = "the result would take " + std::to_string(records.size()) +
            " records; a DYR file holds at most 255";
    return false;
  }
  out = header_bytes(f, static_cast<uint8_t>(records.size()), f.header.width, f.header.height);
  if (c.mark) {
    for (size_t i = 0; i < dyr::MARK_BYTES; ++i)
      out[dyr::MARK_OFFSET + i] = *c.mark ? dyr::FIXED_TIMING_MARK[i] : 0;
    lines.push_back(*c.mark ? "the fixed-timing mark set" : "the fixed-timing mark removed");
  }
  for (const OutRecord& r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  out.insert(out.end(), loop_back.begin(), loop_back.end());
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
  if (!c.palette_file.empty()) inputs.push_back(c.palette_file);
  if (const std::string refusal = refuse_output(c.output, inputs, c.force); !refusal.empty())
    return fail(refusal, 2);
  FileRecords file;
  std::string error;
  if (!read_file_records(c.input, c.cut.has_value(), file, error))
    return fail(c.input + ": " + error, 2);
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;
  if (!edit_file(file, c, bytes, lines, error)) return fail(c.input + ": " + error, 1);
  if (!write_output(c.output, bytes, error)) return fail(error, 1);
  if (!quiet()) {
    show("%s -> %s: %u records\n", c.input.c_str(), c.output.c_str(),
         static_cast<unsigned>(bytes[dyr::FRAME_COUNT_OFFSET]));
    for (const std::string& l : lines) show("  %s\n", l.c_str());
  }
  return 0;
}

}  // namespace dyrtool
