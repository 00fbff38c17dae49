#include "lib/repair.h"

#include <cstdio>

namespace dyr::lib {

namespace {

constexpr uint32_t MAX_PASS = dyr::MAX_PASS_RECORDS;  // the frame count is one byte

std::string at_offset(uint32_t offset) {
  return "(at offset " + std::to_string(offset) + ")";
}

// The picture's size as the first picture covers it: from the left edge of
// the screen to its right edge, and from the top line to its last.
void first_picture_size(const FileRecords& f, uint32_t& width, uint32_t& height) {
  uint32_t column = 0, top = 0, row_bytes = 0, lines = 0;
  f.first_rectangle(column, top, row_bytes, lines);
  width = (column + row_bytes) * 8;
  height = top + lines;
}

// Whether record i (after the first) restores the first picture, as a
// loop-back record does.
bool restores_first(const FileRecords& f, size_t i) {
  return i > 0 && f.records[i].screen == f.records[0].screen;
}

// How many whole records there are, and which of them make the pass.
struct Layout {
  uint32_t present = 0;      // whole records
  uint32_t header_pass = 0;  // the pass as the frame count says
  uint32_t pass = 0;
  bool has_loop_back = false;
  bool tail_kept = false;  // whole records after a loop-back record: never read, left alone
  uint32_t kept = 0;       // the records kept, the loop-back record with them
  uint32_t kept_end = 0;   // where the last of them ends
};

// The pass and its loop-back record: a record after the pass that restores
// the first picture is its loop-back record.
Layout find_pass(const FileRecords& f, RepairResult& result) {
  Layout l;
  l.present = static_cast<uint32_t>(f.records.size());
  l.header_pass = f.pass();
  l.pass = l.header_pass;
  if (l.present <= l.header_pass) {
    l.pass = l.present;
  } else if (l.present == l.header_pass + 1) {
    l.has_loop_back = true;
  } else if (restores_first(f, l.header_pass)) {
    l.has_loop_back = true;
    l.tail_kept = true;
    const uint32_t tail_end = f.cut ? f.cut_offset : static_cast<uint32_t>(f.bytes.size());
    result.notes.push_back(std::to_string(tail_end - f.records[l.header_pass].end) +
                           " bytes after the loop-back record, never read; left as they are");
  } else {
    // More records than the frame count says: they belong to the pass,
    // unless the last of them is a loop-back record.
    l.has_loop_back = restores_first(f, l.present - 1);
    l.pass = l.has_loop_back ? l.present - 1 : l.present;
    if (l.pass > MAX_PASS) {
      l.pass = MAX_PASS;
      l.has_loop_back = true;
    }
  }
  l.kept = l.has_loop_back ? l.pass + 1 : l.pass;
  l.kept_end = f.records[l.kept - 1].end;
  return l;
}

// The cut at the last whole record: the record cut short by the end of the
// file, and the bytes after the pass and its loop-back record, removed.
void cut_at_last_whole_record(const FileRecords& f, const Layout& l, RepairResult& result) {
  if (f.cut)
    result.changes.push_back("record " + std::to_string(l.present + 1) + " " +
                             at_offset(f.cut_offset) + " is cut short by the end of the file (" +
                             std::to_string(f.cut_bytes) + " bytes of it); removed");
  if (!l.tail_kept && (l.kept < l.present || f.unread != 0)) {
    const uint32_t from = l.kept < l.present ? f.records[l.kept].info.offset : f.unread;
    result.changes.push_back("the " + std::to_string(f.bytes.size() - from) + " bytes " +
                             at_offset(from) +
                             " after a pass of 255 records and its loop-back record; removed");
  }
}

// The frame count; 0 and 1 both play one record.
uint8_t frame_count_of(const FileRecords& f, const Layout& l, RepairResult& result) {
  uint8_t frame_count = f.header.frame_count;
  if (l.pass != l.header_pass) {
    frame_count = static_cast<uint8_t>(l.pass);
    result.changes.push_back("header: frame count " + std::to_string(f.header.frame_count) +
                             " -> " + std::to_string(l.pass) + " (the records present" +
                             (l.has_loop_back && l.present > l.header_pass + 1
                                  ? ", the last of them the loop-back record)"
                                  : ")"));
  }
  return frame_count;
}

// The header's picture size against the first picture's: --fix-size sets it
// when the first picture fits the screen; otherwise a note.
void fix_size(const FileRecords& f, const dyr::RepairOptions& c, int16_t& width, uint16_t& height,
              RepairResult& result) {
  width = f.header.width;
  height = f.header.height;
  uint32_t picture_width = 0, picture_height = 0;
  first_picture_size(f, picture_width, picture_height);
  const bool width_differs = dyr::covered_bytes(f.header.width) * 8 != picture_width;
  const bool height_differs = f.header.height != picture_height;
  result.size_differs = width_differs || height_differs;
  if (width_differs || height_differs) {
    const std::string sizes = std::to_string(f.header.width) + "x" +
                              std::to_string(f.header.height) + " -> " +
                              std::to_string(picture_width) + "x" + std::to_string(picture_height);
    if (c.fix_size && picture_width <= 640 && picture_height <= 400) {
      width = static_cast<int16_t>(picture_width);
      height = static_cast<uint16_t>(picture_height);
      result.changes.push_back("header: picture size " + sizes + " (from the first picture)");
    } else if (c.fix_size) {
      result.notes.push_back("the first picture (" + std::to_string(picture_width) + "x" +
                             std::to_string(picture_height) +
                             ") reaches beyond the 640x400 screen; the header size is left as "
                             "it is");
    } else {
      result.notes.push_back("the header's picture size disagrees with the first picture (" +
                             sizes + "); --fix-size sets it");
    }
  }
}

// --loop: a loop-back record that restores the first picture, when there is
// none or the one there does not (empty when none is made); without --loop,
// a note when there is none.
std::vector<uint8_t> loop_back_record(const FileRecords& f, const dyr::RepairOptions& c,
                                      const Layout& l, RepairResult& result) {
  std::vector<uint8_t> loop_back;
  if (c.loop) {
    const FileRecord& last = f.records[l.pass - 1];
    if (!l.has_loop_back || !restores_first(f, l.pass)) {
      loop_back = delta_record(last.screen, f.records[0].screen, f.records[0].info.delay);
      result.changes.push_back(
          std::string(l.has_loop_back ? "record " + std::to_string(l.pass + 1) + " " +
                                            at_offset(f.records[l.pass].info.offset) +
                                            ": the loop-back record did not restore the first "
                                            "picture; replaced by one that does ("
                                      : "record " + std::to_string(l.pass + 1) +
                                            ": loop-back record added, which restores the first "
                                            "picture (") +
          std::to_string(loop_back.size()) + " bytes)");
    }
  } else if (!l.has_loop_back) {
    result.notes.push_back("no loop-back record (--loop adds one, so that /R loops cleanly)");
  }
  return loop_back;
}

// The mended file: the new header, the bytes kept, the new loop-back record.
void mended_bytes(const FileRecords& f, const Layout& l, uint8_t frame_count, int16_t width,
                  uint16_t height, const std::vector<uint8_t>& loop_back, RepairResult& result) {
  const uint32_t whole_end = f.cut ? f.cut_offset : static_cast<uint32_t>(f.bytes.size());
  const uint32_t end = !loop_back.empty() ? f.records[l.pass - 1].end
                       : l.tail_kept      ? whole_end
                                          : l.kept_end;
  result.bytes = header_bytes(f, frame_count, width, height);
  result.bytes.insert(result.bytes.end(), f.bytes.begin() + HEADER_BYTES, f.bytes.begin() + end);
  result.bytes.insert(result.bytes.end(), loop_back.begin(), loop_back.end());
}

}  // namespace

bool repair_file(const FileRecords& f, const dyr::RepairOptions& c, dyr::RepairResult& result,
                 std::string& error) {
  result = RepairResult{};
  if (f.records.empty()) {
    error = "the first picture is cut short by the end of the file; there is nothing to keep";
    return false;
  }
  const Layout l = find_pass(f, result);
  cut_at_last_whole_record(f, l, result);
  const uint8_t frame_count = frame_count_of(f, l, result);
  int16_t width = 0;
  uint16_t height = 0;
  fix_size(f, c, width, height, result);
  const std::vector<uint8_t> loop_back = loop_back_record(f, c, l, result);
  // Nothing to write when nothing changed.
  if (result.changes.empty()) return true;
  mended_bytes(f, l, frame_count, width, height, loop_back, result);
  return true;
}

}  // namespace dyr::lib
