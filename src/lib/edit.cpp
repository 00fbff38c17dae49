#include "lib/edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "lib/option_file.h"
#include "lib/sjis.h"

namespace dyr::lib {

namespace {

constexpr uint32_t MAX_PASS = dyr::MAX_PASS_RECORDS;
constexpr uint32_t MAX_DELAY = dyr::MAX_DELAY_TICKS;
constexpr size_t TEXT_FIELD_BYTES = dyr::TEXT_FIELD_BYTES;  // the most a text record holds
constexpr size_t PALETTE_BLOCK_BYTES = dyr::PALETTE_BLOCK_BYTES;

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

// Whether record n is one of the pass's records; the reason, under the
// option's name, when it is not.
bool record_in_file(uint32_t n, uint32_t pass, const std::string& what, std::string& error) {
  if (n >= 1 && n <= pass) return true;
  error = what + ": record " + std::to_string(n) + " is not in the file (records 1 to " +
          std::to_string(pass) + ")";
  return false;
}

// What the options ask of the file, once checked against it.
struct Plan {
  uint32_t pass = 0;
  bool had_loop_back = false;
  uint32_t first = 1, last = 0;                                    // the records kept
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> inserts;  // after, Shift-JIS text
  dyrfile::Palette new_palette{};
  bool kept(uint32_t n) const { return n >= first && n <= last; }
};

// --cut: the first and last records kept, both in the file.
bool check_cut(const dyr::EditOptions& c, Plan& p, std::string& error) {
  p.first = 1;
  p.last = p.pass;
  if (c.cut) {
    p.first = c.cut->first;
    p.last = c.cut->second == 0 ? p.pass : c.cut->second;
    if (!record_in_file(p.first, p.pass, "--cut", error) ||
        !record_in_file(p.last, p.pass, "--cut", error))
      return false;
  }
  return true;
}

// --delays: every record named is in the file, and then every one is kept.
bool check_delays(const dyr::EditOptions& c, const Plan& p, std::string& error) {
  for (const auto& [record, ticks] : c.delays)
    if (!record_in_file(record, p.pass, "--delays", error)) return false;
  for (const auto& [record, ticks] : c.delays)
    if (!p.kept(record)) {
      error = "--delays: record " + std::to_string(record) + " is cut away";
      return false;
    }
  return true;
}

// --text: each text after a record kept, free of control characters, and
// short enough in Shift-JIS for a text record.
bool check_texts(const dyr::EditOptions& c, Plan& p, std::string& error) {
  for (const TextInsert& t : c.texts) {
    if (!record_in_file(t.after, p.pass, "--text", error)) return false;
    if (!p.kept(t.after)) {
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
    p.inserts.emplace_back(t.after, std::move(sjis));
  }
  return true;
}

// The options checked against the file, in order: a whole pass, --cut,
// --delays, --text, then the palette file read.
bool check_options(const FileRecords& f, const dyr::EditOptions& c, Plan& p, std::string& error) {
  if (f.cut || f.records.size() < f.pass()) {
    error = "the stream ends before the pass is complete; run dyrtool repair first";
    return false;
  }
  p.pass = f.pass();
  p.had_loop_back = f.records.size() > p.pass;
  if (!check_cut(c, p, error) || !check_delays(c, p, error) || !check_texts(c, p, error))
    return false;
  if (!c.palette_file.empty() && !read_palette(c.palette_file, p.new_palette, error)) return false;
  return true;
}

// A cut from record A on: the picture shown at A as the new first picture,
// then the text screen as it stands there.
void new_first_picture(const FileRecords& f, const Plan& p, std::vector<OutRecord>& records,
                       std::vector<std::string>& lines) {
  // The text records before A once more, taking no time, and A itself when
  // it acts on the console. Whichever comes last keeps A's delay.
  const uint32_t first = p.first;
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
  lines.push_back(
      "records " + std::to_string(first) + " to " + std::to_string(p.last) +
      " kept; the picture of record " + std::to_string(first) + " is the new first picture" +
      (console.empty()
           ? ""
           : " and " + std::to_string(console.size()) + " text records put the text screen back"));
}

// The records kept, the first of them as a full picture of what the input
// shows there.
std::vector<OutRecord> kept_records(const FileRecords& f, const dyr::EditOptions& c, const Plan& p,
                                    std::vector<std::string>& lines) {
  std::vector<OutRecord> records;
  if (p.first == 1) {
    records.push_back({f.record_bytes(0), 1});
  } else {
    new_first_picture(f, p, records, lines);
  }
  for (uint32_t n = p.first + 1; n <= p.last; ++n) records.push_back({f.record_bytes(n - 1), n});
  if (c.cut && p.first == 1) lines.push_back("records 1 to " + std::to_string(p.last) + " kept");
  return records;
}

// The loop-back record of the result (empty for none).
struct LoopBack {
  std::vector<uint8_t> bytes;
  bool palette = false;  // it ends with a palette block
};

// A loop-back record goes back to the new first picture: the input's own
// when nothing is cut, a new one after a cut.
LoopBack loop_back_record(const FileRecords& f, const dyr::EditOptions& c, const Plan& p,
                          std::vector<std::string>& lines) {
  LoopBack loop_back;
  if (p.had_loop_back) {
    if (!c.cut) {
      loop_back.bytes = f.record_bytes(p.pass);
      loop_back.palette = f.records[p.pass].info.calls.palette;
    } else {
      const Screen& from = f.records[p.last - 1].screen;
      const Screen& to = f.records[p.first - 1].screen;
      loop_back.bytes = delta_record(from, to, f.records[p.pass].info.delay);
      loop_back.palette = !same_palette(from.palette, to.palette);
      lines.push_back("a loop-back record back to record " + std::to_string(p.first) +
                      "'s picture");
    }
  }
  return loop_back;
}

// --drop-text: the text records removed, their time given to the record
// before each.
void drop_texts(std::vector<OutRecord>& records, std::vector<uint8_t>& loop_back,
                std::vector<std::string>& lines) {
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

// --text: each new text record after its record and after any text records
// inserted there before it.
void insert_texts(const Plan& p, std::vector<OutRecord>& records, std::vector<std::string>& lines) {
  for (auto& [after, sjis] : p.inserts) {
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
}

// The delay of a loop-back record (a whole one, framing included).
void set_loop_back_delay(std::vector<uint8_t>& loop_back, uint32_t d) {
  loop_back[0] = static_cast<uint8_t>(d);
  loop_back[1] = static_cast<uint8_t>(d >> 8);
}

// Retiming, in order: --delay for every record, --delays for single ones,
// then --speed dividing them all.
void retime(const dyr::EditOptions& c, std::vector<OutRecord>& records,
            std::vector<uint8_t>& loop_back, std::vector<std::string>& lines) {
  if (c.delay) {
    for (OutRecord& r : records) r.set_delay(*c.delay);
    if (loop_back.size() >= 3) set_loop_back_delay(loop_back, *c.delay);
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
    if (loop_back.size() >= 3)
      set_loop_back_delay(loop_back,
                          scaled(static_cast<uint32_t>(loop_back[0] | loop_back[1] << 8)));
    char words[64];
    std::snprintf(words, sizeof words, "every delay divided by %g", *c.speed);
    lines.push_back(words);
  }
}

// The palette into the palette block at the end of b.
void put_palette_block(std::vector<uint8_t>& b, const dyrfile::Palette& palette) {
  for (int i = 0; i < 16; ++i) {
    b[b.size() - PALETTE_BLOCK_BYTES + i * 3] = palette[i].red;
    b[b.size() - PALETTE_BLOCK_BYTES + i * 3 + 1] = palette[i].green;
    b[b.size() - PALETTE_BLOCK_BYTES + i * 3 + 2] = palette[i].blue;
  }
}

// The palette file's palette for the first picture, and for the loop-back
// record that restores it; the records kept that load a palette of their
// own are noted.
void replace_palette(const FileRecords& f, const dyr::EditOptions& c, const Plan& p,
                     std::vector<OutRecord>& records, LoopBack& loop_back,
                     std::vector<std::string>& lines) {
  // The first picture's palette block is its last 48 bytes.
  put_palette_block(records[0].bytes, p.new_palette);
  lines.push_back("the first picture's palette taken from " + c.palette_file);
  // The loop-back record restores the first picture, so its colours too.
  if (!loop_back.bytes.empty() && loop_back.bytes[2] == dyr::RECORD_DELTA) {
    if (!loop_back.palette) {
      loop_back.bytes.back() = 0xFF;  // the palette flag
      loop_back.bytes.resize(loop_back.bytes.size() + PALETTE_BLOCK_BYTES);
    }
    put_palette_block(loop_back.bytes, p.new_palette);
    lines.push_back("the loop-back record restores that palette");
  }
  for (size_t i = 1; i < records.size(); ++i)
    if (const OutRecord& r = records[i]; r.source > 1 && f.records[r.source - 1].info.calls.palette)
      lines.push_back("note: record " + std::to_string(r.source) +
                      " loads a palette of its own; left as it is");
}

// --mark / --no-mark: the fixed-timing mark in the header set or removed.
void set_mark(const dyr::EditOptions& c, std::vector<uint8_t>& out,
              std::vector<std::string>& lines) {
  if (!c.mark) return;
  for (size_t i = 0; i < dyr::MARK_BYTES; ++i)
    out[dyr::MARK_OFFSET + i] = *c.mark ? dyr::FIXED_TIMING_MARK[i] : 0;
  lines.push_back(*c.mark ? "the fixed-timing mark set" : "the fixed-timing mark removed");
}

// The output file: the header with the new frame count (and the mark), the
// records, the loop-back record; false when the records do not fit a file.
bool assemble(const FileRecords& f, const dyr::EditOptions& c,
              const std::vector<OutRecord>& records, const std::vector<uint8_t>& loop_back,
              std::vector<uint8_t>& out, std::vector<std::string>& lines, std::string& error) {
  if (records.size() > MAX_PASS) {
    error = "the result would take " + std::to_string(records.size()) +
            " records; a DYR file holds at most 255";
    return false;
  }
  out = header_bytes(f, static_cast<uint8_t>(records.size()), f.header.width, f.header.height);
  set_mark(c, out, lines);
  for (const OutRecord& r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  out.insert(out.end(), loop_back.begin(), loop_back.end());
  return true;
}

}  // namespace

bool read_palette(const std::string& path, dyrfile::Palette& palette, std::string& error) {
  // Enough for the header and the first picture of another animation file;
  // a palette list is far shorter.
  constexpr size_t DYR_SOURCE_BYTES = HEADER_BYTES + dyr::limits::MAX_FULL_PICTURE_RECORD_BYTES;
  std::string text;
  if (!read_file_prefix(path, DYR_SOURCE_BYTES, text, error)) return false;
  if (text.compare(0, dyr::MAGIC_BYTES, dyr::MAGIC_DYR05) == 0 ||
      text.compare(0, dyr::MAGIC_BYTES, dyr::MAGIC_DYR06) == 0) {
    // Another animation file: the palette its first picture loads (whatever
    // follows it is not read).
    const size_t pixels = static_cast<size_t>(HEADER_BYTES) + 3;
    const std::vector<uint8_t> b(text.begin(), text.end());
    if (b.size() < pixels + 8) {
      error = path + ": its first picture is cut short";
      return false;
    }
    const uint32_t row_bytes = ((b[pixels + 4] | b[pixels + 5] << 8) >> 3) + 1;
    const uint32_t lines = (b[pixels + 6] | b[pixels + 7] << 8) + 1u;
    const size_t block = pixels + 8 + size_t{4} * row_bytes * lines + 2;
    if (block + PALETTE_BLOCK_BYTES > DYR_SOURCE_BYTES) {
      error = path + ": its first picture is larger than the screen";
      return false;
    }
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
  if (text.size() > PALETTE_LIST_MAX_BYTES) {
    error = too_long_message(path, PALETTE_LIST_MAX_BYTES, "a palette list");
    return false;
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

bool edit_file(const FileRecords& f, const dyr::EditOptions& c, std::vector<uint8_t>& out,
               std::vector<std::string>& lines, std::string& error) {
  Plan p;
  if (!check_options(f, c, p, error)) return false;
  std::vector<OutRecord> records = kept_records(f, c, p, lines);
  LoopBack loop_back = loop_back_record(f, c, p, lines);
  if (c.drop_text) drop_texts(records, loop_back.bytes, lines);
  insert_texts(p, records, lines);
  retime(c, records, loop_back.bytes, lines);
  if (!c.palette_file.empty()) replace_palette(f, c, p, records, loop_back, lines);
  return assemble(f, c, records, loop_back.bytes, out, lines, error);
}

}  // namespace dyr::lib
