/*
 * Steps a Session through an animation file and notes where each whole record begins and ends,
 * with a snapshot of the machine's graphics after it where asked. The record builders further down
 * turn such a Screen, or the change between two, back into record bytes. full_picture_record
 * indexes whole planes, so its Screen must come from a read with with_screens set.
 */
#include "lib/file_records.h"

#include <algorithm>

#include "host/dumps.h"
#include "lib/delta_encoder.h"
#include "pc98/machine.h"

namespace dyr::lib {

namespace {

// The dump begins with the four planes, PLANE_BYTES each, followed by 16 palette entries of three
// bytes.
Screen screen_now(const pc98::Machine& machine) {
  const std::vector<uint8_t> dump = host::state_dump(machine);
  Screen s;
  for (int p = 0; p < 4; ++p)
    s.planes[p].assign(dump.begin() + static_cast<ptrdiff_t>(p * PLANE_BYTES),
                       dump.begin() + static_cast<ptrdiff_t>((p + 1) * PLANE_BYTES));
  const uint8_t* pal = &dump[4 * PLANE_BYTES];
  for (int c = 0; c < 16; ++c) s.palette[c] = {pal[c * 3], pal[c * 3 + 1], pal[c * 3 + 2]};
  return s;
}

void put_word(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool same_palette(const dyrfile::Palette& a, const dyrfile::Palette& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
  return true;
}

bool Screen::operator==(const Screen& o) const {
  return planes == o.planes && same_palette(palette, o.palette);
}

std::vector<uint8_t> FileRecords::record_bytes(size_t i) const {
  const FileRecord& r = records[i];
  return {bytes.begin() + r.info.offset, bytes.begin() + r.end};
}

// A word past the end of the bytes reads as 0, so a stub of a file yields one byte by one line.
// Stored sizes are one less than the real ones: 639 gives 639 >> 3 = 79, plus 1 = 80 bytes a line.
void FileRecords::first_rectangle(uint32_t& column, uint32_t& top, uint32_t& row_bytes,
                                  uint32_t& lines) const {
  const size_t at = static_cast<size_t>(HEADER_BYTES) + 3;
  const auto word = [&](size_t o) {
    return o + 1 < bytes.size() ? static_cast<uint32_t>(bytes[o] | bytes[o + 1] << 8) : 0u;
  };
  column = word(at) >> 3;
  top = word(at + 2);
  row_bytes = (word(at + 4) >> 3) + 1;
  lines = word(at + 6) + 1;
}

bool read_file_records(const std::string& path, bool with_screens, FileRecords& out,
                       std::string& error) {
  out = FileRecords{};
  out.path = path;
  Session session;
  if (!session.open(path, TimingOptions{}, error)) return false;
  out.header = session.header();
  out.bytes = session.bytes().all();
  bool first = true;
  while (session.more()) {
    // Tested before the next record is decoded, so unread is the end of record 256.
    if (out.records.size() == FileRecords::MOST_RECORDS) {
      out.unread = out.records.back().end;
      break;
    }
    FileRecord r;
    r.info = session.next(first ? RecordRole::first : RecordRole::frame);
    first = false;
    // A cut record is noted but not kept, and the read still succeeds: callers learn of it from
    // cut, not from the return value.
    if (r.info.cut) {
      out.cut = true;
      out.cut_offset = r.info.offset;
      out.cut_bytes = static_cast<uint32_t>(out.bytes.size() - r.info.offset);
      break;
    }
    r.end = r.info.offset + 3 + r.info.payload_bytes;
    // Taken before the next step of the session draws over the same machine.
    if (with_screens) r.screen = screen_now(session.machine());
    out.records.push_back(std::move(r));
  }
  return true;
}

std::vector<uint8_t> full_picture_record(const Screen& screen, uint16_t delay, uint32_t columns,
                                         uint32_t lines) {
  // At least 1 each, since columns * 8 - 1 and lines - 1 would wrap at 0.
  columns = std::clamp<uint32_t>(columns, 1, LINE_BYTES);
  lines = std::clamp<uint32_t>(lines, 1, SCREEN_LINES);
  // Whatever is drawn outside the area still belongs to the picture.
  for (int p = 0; p < 4; ++p)
    for (uint32_t at = 0; at < PLANE_BYTES; ++at)
      if (screen.planes[p][at]) {
        columns = std::max(columns, at % LINE_BYTES + 1);
        lines = std::max(lines, at / LINE_BYTES + 1);
      }
  std::array<std::vector<uint8_t>, 4> rows;
  for (int p = 0; p < 4; ++p)
    for (uint32_t y = 0; y < lines; ++y)
      rows[p].insert(rows[p].end(), screen.planes[p].begin() + y * LINE_BYTES,
                     screen.planes[p].begin() + y * LINE_BYTES + columns);
  dyrfile::Writer w;
  w.record(delay, 0).full_picture(0, 0, static_cast<uint16_t>(columns * 8 - 1),
                                  static_cast<uint16_t>(lines - 1), rows, screen.palette);
  // bytes is a member of w, so without the move it would be copied.
  return std::move(w.bytes);
}

std::vector<uint8_t> delta_record(const Screen& from, const Screen& to, uint16_t delay) {
  dyrfile::Writer w;
  w.record(delay, dyr::RECORD_DELTA);
  w.raw(delta_payload(from.planes, to.planes,
                      same_palette(from.palette, to.palette) ? nullptr : &to.palette));
  return std::move(w.bytes);
}

std::vector<uint8_t> header_bytes(const FileRecords& f, uint8_t frame_count, int16_t width,
                                  uint16_t height) {
  std::vector<uint8_t> h(f.bytes.begin(), f.bytes.begin() + HEADER_BYTES);
  put_word(h, dyr::WIDTH_OFFSET, static_cast<uint16_t>(width));
  put_word(h, dyr::HEIGHT_OFFSET, height);
  h[dyr::FRAME_COUNT_OFFSET] = frame_count;
  return h;
}

}  // namespace dyr::lib
