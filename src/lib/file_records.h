// An animation file cut into its records, each decoded through the player's
// own decoders (a Session), with the picture the player shows after it:
// what repair, edit, join and sheet work from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/dyr_writer.h"
#include "lib/planes.h"
#include "lib/session.h"

namespace dyr::lib {

// The graphics after a record: the four planes (80 x 400 bytes each, the
// picture at the top left) and the 16 colour registers as levels 0..15.
struct Screen {
  Planes planes;
  dyrfile::Palette palette{};
  bool operator==(const Screen& o) const;
};

bool same_palette(const dyrfile::Palette& a, const dyrfile::Palette& b);

struct FileRecord {
  RecordInfo info;   // offset, delay, type, payload, timer count
  uint32_t end = 0;  // the offset just after it
  Screen screen;     // after it (empty planes unless screens were asked for)
  uint32_t size() const { return end - info.offset; }
};

struct FileRecords {
  std::string path;
  HeaderInfo header;
  std::vector<uint8_t> bytes;
  // Every whole record from the first picture to the end of the stream, in
  // order, read as frames whatever the header's frame count says.
  std::vector<FileRecord> records;
  // Reading stops after the most records a file can use (a pass of 255 and
  // its loop-back record); unread is then where the bytes not read begin.
  static constexpr size_t MOST_RECORDS = 256;
  uint32_t unread = 0;
  // The stream ends inside a record: where it starts, and what is there of it.
  bool cut = false;
  uint32_t cut_offset = 0;
  uint32_t cut_bytes = 0;

  // Records in one pass as the header counts them (0 counts as 1).
  uint32_t pass() const { return header.frame_count > 1 ? header.frame_count : 1; }
  // The bytes of record i (0-based), its framing included.
  std::vector<uint8_t> record_bytes(size_t i) const;
  // The first picture's rectangle: byte column, line, bytes a line, lines.
  void first_rectangle(uint32_t& column, uint32_t& top, uint32_t& row_bytes, uint32_t& lines) const;
};

// Reads and decodes the file; with_screens keeps the picture after each
// record. False, with the reason, when it is no DYR file.
bool read_file_records(const std::string& path, bool with_screens, FileRecords& out,
                       std::string& error);

// A full-picture record (framing included) that draws screen: the
// rectangle of byte columns 0..columns-1 and lines 0..lines-1, widened to
// every byte that is not blank.
std::vector<uint8_t> full_picture_record(const Screen& screen, uint16_t delay, uint32_t columns,
                                         uint32_t lines);

// A delta record (framing included) that turns from into to, with the
// palette block when the palettes differ.
std::vector<uint8_t> delta_record(const Screen& from, const Screen& to, uint16_t delay);

// A header of the file's own magic and mark (copied) with a new frame count,
// width and height.
std::vector<uint8_t> header_bytes(const FileRecords& f, uint8_t frame_count, int16_t width,
                                  uint16_t height);

}  // namespace dyr::lib
