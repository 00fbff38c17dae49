/*
 * Builds one file from two by copying record bytes and making new records only at the seams, where
 * one picture must turn into another. Both inputs must have been read with their screens, as the
 * seams are deltas between stored pictures.
 */
#include "lib/join.h"

#include <algorithm>
#include <cstdio>

namespace dyr::lib {

namespace {

constexpr uint32_t MAX_PASS = dyr::MAX_PASS_RECORDS;

// A loop-back record is not required, only every record of the pass.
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
  // Checked before the cast to one byte for the header, which would otherwise wrap.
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
  // Stands in for B's first record and keeps its delay. With passes of 10 and 5 it is record 11 of
  // 15.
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
    // Shows A's first picture again, so it takes that record's delay. It follows the pass and is
    // not counted in total.
    const std::vector<uint8_t> back =
        delta_record(b.records[b.pass() - 1].screen, a.records[0].screen, a.records[0].info.delay);
    out.insert(out.end(), back.begin(), back.end());
    lines.push_back("a loop-back record back to the first picture");
  }
  if (width != a.header.width || height != a.header.height)
    lines.push_back("picture size " + std::to_string(width) + "x" + std::to_string(height));
  return true;
}

}  // namespace dyr::lib
