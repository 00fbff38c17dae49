#include "dyrtool/join.h"

#include <algorithm>
#include <cstdio>

#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"

namespace dyrtool {

namespace {

constexpr uint32_t MAX_PASS = 255;

bool whole(const FileRecords& f, std::string& error) {
  if (!f.cut && f.records.size() >= f.pass()) return true;
  error = f.path + ": the stream ends before the pass is complete; run dyrtool repair first";
  return false;
}

}  // namespace

bool join_files(const FileRecords& a, const FileRecords& b, std::vector<uint8_t>& out,
                std::vector<std::string>& lines, std::string& error) {
  if (!whole(a, error) || !whole(b, error)) return false;
  const uint32_t total = a.pass() + b.pass();
  if (total > MAX_PASS) {
    error = "together the files take " + std::to_string(total) +
            " records; a DYR file holds at most 255";
    return false;
  }
  // The picture area holds both pictures.
  const int16_t width = std::max(a.header.width, b.header.width);
  const uint16_t height = std::max(a.header.height, b.header.height);
  out = header_bytes(a, static_cast<uint8_t>(total), width, height);
  out.insert(out.end(), a.bytes.begin() + HEADER_BYTES,
             a.bytes.begin() + a.records[a.pass() - 1].end);

  const Screen& a_last = a.records[a.pass() - 1].screen;
  const Screen& b_first = b.records[0].screen;
  const std::vector<uint8_t> bridge = delta_record(a_last, b_first, b.records[0].info.delay);
  out.insert(out.end(), bridge.begin(), bridge.end());
  lines.push_back("record " + std::to_string(a.pass() + 1) + ": " + b.path +
                  "'s first picture as a delta from " + a.path + "'s last (" +
                  std::to_string(bridge.size()) + " bytes" +
                  (same_palette(a_last.palette, b_first.palette) ? ")" : ", with its palette)"));
  // Its later records change its own picture, which is now on the screen.
  out.insert(out.end(), b.bytes.begin() + b.records[0].end,
             b.bytes.begin() + b.records[b.pass() - 1].end);

  // Either file looping, the result loops back to A's first picture.
  if (a.records.size() > a.pass() || b.records.size() > b.pass()) {
    const std::vector<uint8_t> back =
        delta_record(b.records[b.pass() - 1].screen, a.records[0].screen, a.records[0].info.delay);
    out.insert(out.end(), back.begin(), back.end());
    lines.push_back("a loop-back record back to the first picture");
  }
  if (width != a.header.width || height != a.header.height)
    lines.push_back("picture size " + std::to_string(width) + "x" + std::to_string(height));
  return true;
}

int run_join(const JoinCommand& c) {
  const auto fail = [&](const std::string& message, int status) {
    say("dyrtool join: %s\n", message.c_str());
    return status;
  };
  if (const std::string refusal = refuse_output(c.output, {c.first, c.second}, c.force);
      !refusal.empty())
    return fail(refusal, 2);
  FileRecords a, b;
  std::string error;
  if (!read_file_records(c.first, true, a, error)) return fail(c.first + ": " + error, 2);
  if (!read_file_records(c.second, true, b, error)) return fail(c.second + ": " + error, 2);
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;
  if (!join_files(a, b, bytes, lines, error)) return fail(error, 1);
  if (!write_output(c.output, bytes, error)) return fail(error, 1);
  if (!quiet()) {
    show("%s + %s -> %s: %u records\n", c.first.c_str(), c.second.c_str(), c.output.c_str(),
         static_cast<unsigned>(bytes[dyr::FRAME_COUNT_OFFSET]));
    for (const std::string& l : lines) show("  %s\n", l.c_str());
  }
  return 0;
}

}  // namespace dyrtool
