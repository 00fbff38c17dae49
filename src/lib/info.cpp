/*
 * Walks an open session once, front to back, and turns what it reads into sentences, times and
 * problems. build_info checks the header, walk_pass takes the records of one pass, and
 * read_loop_back takes the one after them, which works only while the session stands right behind
 * a complete pass. The repair advice comes last because it is drawn from the records and problems
 * gathered by then. describe_record reaches the same wording for a single record without a walk.
 */
#include "lib/info.h"

#include <cstdio>

#include "lib/sjis.h"

namespace dyr::lib {

namespace {

constexpr double SECONDS_PER_TICK = 0.01;
constexpr size_t TEXT_LIMIT = dyr::TEXT_FIELD_BYTES;

// Low byte first; a word that does not lie wholly inside the file reads as 0, so callers need no
// bounds check of their own.
uint16_t word_at(const FileBytes& b, size_t at) {
  return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

std::string plural(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string position_words(uint16_t offset) {
  return "offset " + std::to_string(offset) + ": line " + std::to_string(offset / 80) +
         ", byte column " + std::to_string(offset % 80);
}

void describe_first(const InfoReport& r, const FileBytes& bytes, RecordEntry& e,
                    std::vector<std::string>& problems) {
  e.kind = "full_picture";
  const size_t at = e.info.offset + 3;
  // The rectangle takes four words, 8 bytes; with fewer there is nothing to describe or check.
  if (e.info.cut && e.info.payload_bytes < 8) {
    e.description = "full picture (cut short)";
    return;
  }
  const uint32_t left = word_at(bytes, at), top = word_at(bytes, at + 2);
  const uint32_t width = uint32_t{word_at(bytes, at + 4)} + 1;
  const uint32_t height = uint32_t{word_at(bytes, at + 6)} + 1;
  // The picture is placed and sized in whole bytes: left 12 gives column 1, and width 20 gives (19
  // >> 3) + 1 = 3 bytes, reported as 24 pixels at 8.
  const uint32_t column = left >> 3, row_bytes = ((width - 1) >> 3) + 1;
  e.description = "full picture " + std::to_string(row_bytes * 8) + "x" + std::to_string(height) +
                  " at " + std::to_string(column * 8) + "," + std::to_string(top);
  if (e.info.calls.palette) e.description += ", palette";
  const uint32_t columns = dyr::covered_bytes(r.header.width);
  if (column + row_bytes > columns || top + height > r.header.height) {
    problems.push_back("record 1: the picture rectangle (" + std::to_string(row_bytes * 8) + "x" +
                       std::to_string(height) + " at " + std::to_string(column * 8) + "," +
                       std::to_string(top) + ") reaches outside the " +
                       std::to_string(r.header.width) + "x" + std::to_string(r.header.height) +
                       " picture");
  }
}

// 0xFF stands for the message position's own column or row, each independently of the other; 0xFF
// in both gets the shorter wording.
std::string place_words(uint8_t column, uint8_t row) {
  if (column == 0xFF && row == 0xFF) return "the message position";
  const std::string c = column == 0xFF ? "message column" : std::to_string(column);
  const std::string rw = row == 0xFF ? "message row" : std::to_string(row);
  return c + "," + rw;
}

void describe_later(const FileBytes& bytes, RecordEntry& e, std::vector<std::string>& problems) {
  const RecordInfo& i = e.info;
  const bool loop_back = i.role == RecordRole::loop_back;
  if (i.type == RECORD_DELTA) {
    e.kind = "delta";
    int planes = 0;
    // Counts the set bits of the plane mask: 0101 in binary gives 2 planes.
    for (int p = 0; p < 4; ++p) planes += (i.calls.planes >> p) & 1;
    e.description = i.calls.plane_writes == 0
                        ? std::string("delta: no change")
                        : "delta: " + plural(i.calls.plane_writes, "byte", "bytes") + " in " +
                              plural(static_cast<uint32_t>(planes), "plane", "planes");
    if (i.calls.palette) e.description += ", palette";
    // One problem a record, naming the first position outside, however many follow it.
    if (i.calls.outside)
      problems.push_back("record " + std::to_string(i.index) + ": a delta position (" +
                         position_words(i.calls.first_outside) + ") lies outside the picture");
  } else if (i.type == RECORD_TEXT) {
    e.kind = "text";
    const size_t at = i.offset + 3;
    // The payload's byte 0 is passed over; column and row are bytes 1 and 2, and the text starts
    // at byte 3.
    const uint8_t column = at + 1 < bytes.size() ? bytes[at + 1] : 0;
    const uint8_t row = at + 2 < bytes.size() ? bytes[at + 2] : 0;
    std::vector<uint8_t> text;
    // The text ends at a zero byte, at TEXT_LIMIT bytes or at the end of the file, whichever comes
    // first.
    for (size_t k = at + 3; k < bytes.size() && text.size() < TEXT_LIMIT && bytes[k] != 0; ++k)
      text.push_back(bytes[k]);
    e.text = sjis_to_display_utf8(text);
    e.text_column = column;
    e.text_row = row;
    e.text_sjis = text;
    e.description = "text at " + place_words(column, row) + ": " + e.text;
  } else if (i.type == RECORD_PAUSE && !loop_back) {
    e.kind = "pause";
    e.description = "pause";
  } else {
    // A pause in the loop-back role lands here too, so its kind is none and the description is
    // replaced by one that says why.
    e.kind = "none";
    e.description = "no action (type " + std::to_string(i.type) + ")";
    if (i.type == RECORD_PAUSE) e.description = "no action (a pause does not pause here)";
  }
  if (loop_back) e.description = "loop-back: " + e.description;
}

// The header's picture size against the screen and a byte column.
void check_header_size(InfoReport& r) {
  if (r.header.width > 640 || r.header.height > 400)
    r.problems.push_back("the picture (" + std::to_string(r.header.width) + "x" +
                         std::to_string(r.header.height) + ") is larger than the 640x400 screen");
  if (r.header.width < 8)
    r.problems.push_back("the picture is " + std::to_string(r.header.width) +
                         " pixels wide: less than one byte column");
}

// The records of the pass, each described and timed; false when the stream
// ends before the pass does or inside one of them.
bool walk_pass(Session& session, const FileBytes& bytes, uint32_t pass, InfoReport& r) {
  // n counts from 1, so when the stream runs out at n = 5 of 10, the problem reads "after 4 of 10
  // records".
  for (uint32_t n = 1; n <= pass; ++n) {
    if (!session.more()) {
      r.problems.push_back("the stream ends after " + std::to_string(n - 1) + " of " +
                           std::to_string(pass) + " records");
      return false;
    }
    RecordEntry e;
    e.info = session.next(n == 1 ? RecordRole::first : RecordRole::frame);
    if (n == 1) {
      describe_first(r, bytes, e, r.problems);
    } else {
      describe_later(bytes, e, r.problems);
    }
    r.pass_seconds += e.info.delay * SECONDS_PER_TICK;
    // A repeat starts with the loop-back record in place of record 1, so record 1's delay is left
    // out and read_loop_back adds its own. Delays 50, 10, 10 and a loop-back of 20 give 0.7 s for
    // the first pass and 0.4 s for a repeat.
    if (n > 1) r.repeat_pass_seconds += e.info.delay * SECONDS_PER_TICK;
    // Copied out because e is moved into the list before the test below. The cut record stays in
    // the list, as its last entry.
    const bool cut = e.info.cut;
    if (cut)
      r.problems.push_back("record " + std::to_string(n) + " (at offset " +
                           std::to_string(e.info.offset) + ") is cut short by the end of the file");
    r.records.push_back(std::move(e));
    if (cut) return false;
  }
  return true;
}

// The loop-back record after a whole pass, with whatever follows it never
// read; a note when there is none.
void read_loop_back(Session& session, const FileBytes& bytes, InfoReport& r) {
  if (session.more()) {
    RecordEntry e;
    e.info = session.next(RecordRole::loop_back);
    describe_later(bytes, e, r.problems);
    r.has_loop_back = true;
    r.repeat_pass_seconds += e.info.delay * SECONDS_PER_TICK;
    if (e.info.cut)
      r.problems.push_back("the loop-back record (at offset " + std::to_string(e.info.offset) +
                           ") is cut short by the end of the file");
    r.records.push_back(std::move(e));
    // The session now stands behind the loop-back record, so what remains is exactly the unread
    // tail.
    if (const uint32_t left = session.remaining())
      r.problems.push_back(plural(left, "byte", "bytes") +
                           " after the loop-back record, never read");
  } else {
    r.notes.push_back(
        "no loop-back record, so /R cannot loop it: the player stops at the end of the first "
        "pass with an error (repair --loop adds one)");
  }
}

// What repair mends: a stream that ends early or inside a record after the
// first picture, and a picture that reaches outside the header's size.
void what_repair_mends(const FileBytes& bytes, bool complete, InfoReport& r) {
  // Without a whole first picture there is no record to cut back to, so no cut is offered.
  const bool first_whole = !r.records.empty() && !r.records[0].info.cut;
  if (!complete && first_whole) {
    r.repair = "it cuts the file at its last whole record and sets the frame count";
  } else if (complete && r.has_loop_back && r.records.back().info.cut) {
    r.repair = "it cuts the loop-back record away";
  }
  // A first picture that reaches outside the header's size but fits the
  // screen gives the header its size.
  const size_t at = static_cast<size_t>(HEADER_BYTES) + 3;
  // Right and bottom edges in pixels, exclusive: left 0 and a stored 639 give (0 + 79 + 1) * 8 =
  // 640, which still fits.
  const uint32_t right = ((word_at(bytes, at) >> 3) + (word_at(bytes, at + 4) >> 3) + 1) * 8;
  const uint32_t bottom = uint32_t{word_at(bytes, at + 2)} + word_at(bytes, at + 6) + 1;
  // The problem is recognised by its opening words, so this prefix must change together with the
  // message in describe_first.
  for (const std::string& p : r.problems)
    if (p.rfind("record 1: the picture rectangle", 0) == 0 && right <= 640 && bottom <= 400)
      r.repair += std::string(r.repair.empty() ? "" : "; ") +
                  "--fix-size sets the header's size from the first picture";
}

}  // namespace

void describe_record(const HeaderInfo& header, const FileBytes& bytes, RecordEntry& e,
                     std::vector<std::string>& problems) {
  if (e.info.role == RecordRole::first) {
    // describe_first reads nothing but the header from the report, so a temporary one serves;
    // problems go straight to the caller's list.
    InfoReport r;
    r.header = header;
    describe_first(r, bytes, e, problems);
  } else {
    describe_later(bytes, e, problems);
  }
}

void build_info(Session& session, const std::string& path, InfoReport& r) {
  r = InfoReport{};
  r.path = path;
  r.header = session.header();
  const FileBytes& bytes = session.bytes();
  // A frame count of 0 is treated as 1: the first picture alone is a pass.
  const uint32_t pass = r.header.frame_count > 1 ? r.header.frame_count : 1;

  check_header_size(r);
  const bool complete = walk_pass(session, bytes, pass, r);
  if (complete) read_loop_back(session, bytes, r);
  // Without a loop-back record no repeat can happen, so the sum gathered so far is dropped.
  if (!r.has_loop_back) r.repeat_pass_seconds = 0;
  what_repair_mends(bytes, complete, r);
}

}  // namespace dyr::lib
