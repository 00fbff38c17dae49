// One animation file walked record by record through the player's own
// decoders, on a simulated standard machine with a virtual clock.
//
// The player's back end stays in charge of the screen: a capturing layer in
// the four operation slots counts and checks every call (what a record does,
// where it writes; the plane slots hold the display's census for this) and
// forwards the plane and palette operations to the standard back end, so that the monitor picture
// (host::render_indexed, host::render_monitor) shows exactly what the player would show. The timer
// slot keeps the count that frame pacing asked for and ends the frame at
// once: the tool needs the timing, not the wait.
//
// Each session is one playback of its own: sessions in different threads
// share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dyr/dyr.hpp"
#include "format/dyr_format.h"
#include "state/records.h"

namespace dyr::lib {

// The file format as the player describes it.
using dyr::HEADER_BYTES;
using dyr::RECORD_DELTA;
using dyr::RECORD_PAUSE;
using dyr::RECORD_TEXT;

// The public types the session fills.
using HeaderInfo = dyr::Header;
using RecordRole = dyr::RecordRole;
using RecordCalls = dyr::RecordCalls;
using TimingOptions = dyr::Timing;
using PassSurvey = dyr::PassSurvey;

// False, with the reason, for a file that is no DYR file at all.
bool parse_header(const std::vector<uint8_t>& file, HeaderInfo& header, std::string& error);

// The bytes of a file, by position. A regular file is not copied into memory:
// its bytes are read where they are asked for, a block at a time, and the
// decoders read it through a file stream of its own, as the player does. A
// pipe or a FIFO, which can be read only once, is read whole and held here.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // The file's length when it was opened (for a regular file), or what was
  // read of it.
  size_t size() const { return size_; }
  // Byte i, for i below size(). A regular file that was cut shorter while it
  // was open answers 0 for the bytes it no longer holds.
  uint8_t operator[](size_t i) const;
  // Every byte (fewer from a regular file cut shorter while it was open).
  std::vector<uint8_t> all() const;
  // Whether the bytes are held in memory (they came from a pipe or a FIFO).
  bool in_memory() const { return fd_ < 0; }
  const std::vector<uint8_t>& memory() const { return memory_; }
  // A new descriptor of the regular file, for a stream of its own; -1 when
  // the bytes are in memory or none can be had.
  int descriptor_for_stream() const;

 private:
  // The errno of the failure that read_file reported (0 for none).
 public:
  int failure_errno() const { return errno_; }

 private:
  friend bool read_file(const std::string&, FileBytes&, HeaderInfo&, std::string&, int);
  friend bool read_descriptor(int, FileBytes&, HeaderInfo&, std::string&, int);
  friend bool read_memory(std::vector<uint8_t>, FileBytes&, HeaderInfo&, std::string&);
  friend class Session;
  void clear();
  int errno_ = 0;

  int fd_ = -1;  // the regular file, read with pread only
  size_t size_ = 0;
  std::vector<uint8_t> memory_;
  // The block of the regular file read last.
  mutable std::vector<uint8_t> block_;
  mutable size_t block_start_ = 0;
};

// Opens the file once and reads its header (refused as parse_header refuses
// it); then takes the length of a regular file, or reads the rest of a pipe
// or a FIFO into memory; either is refused when longer than the largest file
// its frame count allows (dyr::max_file_bytes), a pipe as soon as it has
// given one byte more. False, with the reason, when the file cannot be read,
// is no DYR file or is longer than that.
// With a stall limit, a pipe, a FIFO or a device that gives no byte for that
// many milliseconds (its writer not yet there included) is given up as
// unreadable; 0 waits without end.
bool read_file(const std::string& path, FileBytes& bytes, HeaderInfo& header, std::string& error,
               int stall_limit_ms = 0);
// The same from a descriptor of the caller's that is now the reader's (closed
// by it), and from bytes in memory.
bool read_descriptor(int fd, FileBytes& bytes, HeaderInfo& header, std::string& error,
                     int stall_limit_ms = 0);
bool read_memory(std::vector<uint8_t> bytes, FileBytes& file, HeaderInfo& header,
                 std::string& error);

struct RecordInfo {
  int index = 0;  // 1-based; the loop-back record is frame_count + 1 (or 2)
  RecordRole role = RecordRole::frame;
  uint32_t offset = 0;  // in the file, of its delay word
  uint16_t delay = 0;
  uint8_t type = 0;
  uint32_t payload_bytes = 0;
  bool cut = false;  // the stream ended inside it
  RecordCalls calls;
  // The timer count that frame pacing gave the frame (0: no timer).
  uint16_t timer_ticks = 0;
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the file with read_file (kept for the header and for the bytes of
  // text records), powers the machine on and gives the byte source a stream
  // over the file (the file is opened once), then reads the header with the
  // player's own read_header. False when read_file refuses the file or the
  // player refuses its header. Without draw the plane operations
  // are counted and checked but reach no screen (for a report that shows no
  // picture): the palette, the text screen and the timing still go on.
  // A pipe or a FIFO that gives nothing for stall_limit_ms is given up (0:
  // waited for without end).
  bool open(const std::string& path, const TimingOptions& timing, std::string& error,
            bool draw = true, int stall_limit_ms = 0);
  // The same from bytes in memory, or from a descriptor (duplicated); name
  // stands for the file's path.
  bool open_memory(std::vector<uint8_t> bytes, const std::string& name, const TimingOptions& timing,
                   std::string& error, bool draw = true);
  bool open_descriptor(int fd, const std::string& name, const TimingOptions& timing,
                       std::string& error, bool draw = true);
  const std::string& path() const { return path_; }
  const TimingOptions& timing() const { return timing_; }

  const HeaderInfo& header() const { return header_; }
  const FileBytes& bytes() const { return bytes_; }
  // Whether the header's mark cancelled the timing options.
  bool timing_cancelled() const { return timing_cancelled_; }

  // Whether another record starts before the end of the file.
  bool more() const;
  // Reads and decodes the next record through the player's record dispatch.
  // The first call reads record 1 (the full picture, after clearing the
  // picture area). A pause record is answered with a key that goes on, so
  // that the prompt is erased from the text screen as in playback.
  RecordInfo next(RecordRole role);
  // Bytes of the file not read yet.
  uint32_t remaining() const;
  // The playback the records are decoded in (its machine shows the monitor
  // picture after each).
  dyr::Playback& playback() const { return *pb_; }
  pc98::Machine& machine() const { return pb_->machine; }
  // Reads one pass and the loop-back record through the decoders without
  // drawing anything, then starts the file again as open() left it. False
  // when the start fails (as open() would).
  bool survey(PassSurvey& survey, std::string& error);

 public:
  struct Capture;  // the layer in the palette and timer slots

 private:
  // Powers the machine on and opens the file's frame stream, as open() does
  // once the file is read.
  bool start(std::string& error);
  bool opened(const std::string& path, const TimingOptions& timing, std::string& error, bool draw);

  std::unique_ptr<dyr::Playback> pb_;
  std::unique_ptr<Capture> capture_;
  std::string path_;
  TimingOptions timing_;
  bool draw_ = true;
  FileBytes bytes_;
  HeaderInfo header_;
  bool timing_cancelled_ = false;
  int index_ = 0;
};

}  // namespace dyr::lib
