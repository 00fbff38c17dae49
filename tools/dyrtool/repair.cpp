#include "dyrtool/repair.h"

#include <cstdio>

#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"

namespace dyrtool {

namespace {

constexpr uint32_t MAX_PASS = 255;  // the frame count is one byte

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

}  // namespace

bool repair_file(const FileRecords& f, const RepairCommand& c, RepairResult& result,
                 std::string& error) {
  result = RepairResult{};
  if (f.records.empty()) {
    error = "the first picture is cut short by the end of the file; there is nothing to keep";
    return false;
  }
  // How many whole records there are, and which of them make the pass: a
  // record after the pass that restores the first picture is its loop-back
  // record.
  const uint32_t present = static_cast<uint32_t>(f.records.size());
  const uint32_t header_pass = f.pass();
  const auto restores_first = [&](size_t i) {
    return i > 0 && f.records[i].screen == f.records[0].screen;
  };
  uint32_t pass = header_pass;
  bool has_loop_back = false;
  bool tail_kept = false;  // whole records after a loop-back record: never read, left alone
  if (present <= header_pass) {
    pass = present;
  } else if (present == header_pass + 1) {
    has_loop_back = true;
  } else if (restores_first(header_pass)) {
    has_loop_back = true;
    tail_kept = true;
    const uint32_t tail_end = f.cut ? f.cut_offset : static_cast<uint32_t>(f.bytes.size());
    result.notes.push_back(std::to_string(tail_end - f.records[header_pass].end) +
                           " bytes after the loop-back record, never read; left as they are");
  } else {
    // More records than the frame count says: they belong to the pass,
    // unless the last of them is a loop-back record.
    has_loop_back = restores_first(present - 1);
    pass = has_loop_back ? present - 1 : present;
    if (pass > MAX_PASS) {
      pass = MAX_PASS;
      has_loop_back = true;
    }
  }
  const uint32_t kept = has_loop_back ? pass + 1 : pass;
  const uint32_t kept_end = f.records[kept - 1].end;

  if (f.cut)
    result.changes.push_back("record " + std::to_string(present + 1) + " " +
                             at_offset(f.cut_offset) + " is cut short by the end of the file (" +
                             std::to_string(f.cut_bytes) + " bytes of it); removed");
  if (!tail_kept && (kept < present || f.unread != 0)) {
    const uint32_t from = kept < present ? f.records[kept].info.offset : f.unread;
    result.changes.push_back("the " + std::to_string(f.bytes.size() - from) + " bytes " +
                             at_offset(from) +
                             " after a pass of 255 records and its loop-back record; removed");
  }

  // The frame count; 0 and 1 both play one record.
  uint8_t frame_count = f.header.frame_count;
  if (pass != header_pass) {
    frame_count = static_cast<uint8_t>(pass);
    result.changes.push_back("header: frame count " + std::to_string(f.header.frame_count) +
                             " -> " + std::to_string(pass) + " (the records present" +
                             (has_loop_back && present > header_pass + 1
                                  ? ", the last of them the loop-back record)"
                                  : ")"));
  }

  int16_t width = f.header.width;
  uint16_t height = f.header.height;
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

  std::vector<uint8_t> loop_back;
  if (c.loop) {
    const FileRecord& last = f.records[pass - 1];
    if (!has_loop_back || !restores_first(pass)) {
      loop_back = delta_record(last.screen, f.records[0].screen, f.records[0].info.delay);
      result.changes.push_back(
          std::string(has_loop_back ? "record " + std::to_string(pass + 1) + " " +
                                          at_offset(f.records[pass].info.offset) +
                                          ": the loop-back record did not restore the first "
                                          "picture; replaced by one that does ("
                                    : "record " + std::to_string(pass + 1) +
                                          ": loop-back record added, which restores the first "
                                          "picture (") +
          std::to_string(loop_back.size()) + " bytes)");
    }
  } else if (!has_loop_back) {
    result.notes.push_back("no loop-back record (--loop adds one, so that /R loops cleanly)");
  }

  if (result.changes.empty()) return true;
  const uint32_t whole_end = f.cut ? f.cut_offset : static_cast<uint32_t>(f.bytes.size());
  const uint32_t end = !loop_back.empty() ? f.records[pass - 1].end
                       : tail_kept        ? whole_end
                                          : kept_end;
  result.bytes = header_bytes(f, frame_count, width, height);
  result.bytes.insert(result.bytes.end(), f.bytes.begin() + HEADER_BYTES, f.bytes.begin() + end);
  result.bytes.insert(result.bytes.end(), loop_back.begin(), loop_back.end());
  return true;
}

int run_repair(const RepairCommand& c) {
  const auto fail = [&](const std::string& message, int status) {
    say("dyrtool repair: %s\n", message.c_str());
    return status;
  };
  if (const std::string refusal = refuse_output(c.output, {c.input}, c.force); !refusal.empty())
    return fail(refusal, 2);
  FileRecords file;
  std::string error;
  if (!read_file_records(c.input, true, file, error)) return fail(c.input + ": " + error, 2);
  RepairResult result;
  if (!repair_file(file, c, result, error)) return fail(c.input + ": " + error, 1);
  if (!quiet()) {
    for (const std::string& n : result.notes) show("note: %s\n", n.c_str());
    if (result.changes.empty())
      show(result.size_differs && !c.fix_size
               ? "%s: nothing repaired (--fix-size would set the picture size)\n"
               : "%s: nothing to repair\n",
           c.input.c_str());
  }
  if (result.changes.empty()) return 0;
  if (!write_output(c.output, result.bytes, error)) return fail(error, 1);
  if (!quiet()) {
    show("%s -> %s:\n", c.input.c_str(), c.output.c_str());
    for (const std::string& ch : result.changes) show("  %s\n", ch.c_str());
  }
  return 0;
}

}  // namespace dyrtool
