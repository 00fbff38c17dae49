// libdyr: DYR animation files, the 16-colour 640x400 animations of NEC
// PC-9801 machines, read through the player's own decoders on a simulated
// machine of their own; and written, mended, trimmed and joined.
//
//   dyr::Animation a = dyr::Animation::open("ANIM.DYR", {.dos_options = "/S"});
//   for (const dyr::Record& r : a.records()) ...        // what each record does
//   dyr::Frame f;
//   while (a.next_frame(f)) ...                         // each picture and its time
//
// Threads: every Animation, Writer and call of a free function works on a
// playback of its own (machine, DOS layer, player state); objects in
// different threads share nothing and take no lock. One object is used by one
// thread at a time.
//
// Errors: every failure throws dyr::Error, which names the file, the offset
// in it where that applies, and the reason. The output helpers of
// dyr/output.hpp answer false with a message instead, as they are conditions
// a program handles where it writes.
//
// Stability: this header only grows; what is here keeps its meaning.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dyr/export.hpp"

namespace dyr {

// ---- errors --------------------------------------------------------------------

class DYR_API Error : public std::runtime_error {
 public:
  // What went wrong, for a program that answers each differently.
  enum class Fault : uint8_t {
    read,      // the file cannot be opened or read (system_error() says why)
    format,    // it is no DYR file, or cannot be used as one
    argument,  // a value asked of the library is out of its range
    write,     // an output cannot be written
  };
  static constexpr uint64_t NO_OFFSET = UINT64_MAX;

  Error(Fault fault, std::string file, std::string reason, uint64_t offset = NO_OFFSET,
        int system_error = 0);

  Fault fault() const noexcept { return fault_; }
  // The file it concerns ("" when none).
  const std::string& file() const noexcept { return file_; }
  // The reason alone, without the file's name.
  const std::string& reason() const noexcept { return reason_; }
  // The offset in the file where it applies, or NO_OFFSET.
  uint64_t offset() const noexcept { return offset_; }
  bool has_offset() const noexcept { return offset_ != NO_OFFSET; }
  // The errno of a failed system call (0 when none): ENOENT for a missing file.
  int system_error() const noexcept { return system_error_; }
  // what() is "FILE: REASON", or the reason alone when no file is named.

 private:
  Fault fault_;
  std::string file_;
  std::string reason_;
  uint64_t offset_;
  int system_error_;
};

// ---- pictures and colours ---------------------------------------------------------

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 400;
constexpr uint32_t TICK_MS = 10;             // one timer tick, the unit of every delay
constexpr uint32_t DELAY_TICKS_MAX = 65535;  // the longest delay a record holds
constexpr uint32_t PASS_RECORDS_MAX = 255;   // the most records a pass holds

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// One colour register of the analog palette: levels 0..15.
struct Level3 {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Level3&) const = default;
};
using Palette = std::array<Level3, 16>;

// A level as the monitor shows it (N x 17), and the level nearest an 8-bit
// channel.
constexpr uint8_t level_to_8bit(uint8_t level) {
  return static_cast<uint8_t>((level & 15) * 17);
}
constexpr uint8_t level_from_8bit(uint8_t v) {
  return static_cast<uint8_t>((v * 15 + 127) / 255);
}

// 8-bit RGB, row by row, three bytes a pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// The graphics as the monitor shows them, in the player's colour numbering.
struct Picture {
  // SCREEN_WIDTH x SCREEN_HEIGHT colour numbers 0..15, row by row.
  std::vector<uint8_t> pixels;
  Palette levels{};           // the 16 colour registers
  std::array<Rgb, 16> rgb{};  // the same as shown (level x 17)
};

// One pixel the text screen sets over the graphics: at = y x 640 + x, colour
// the text colour 0..7 (text_colour gives it); a later one covers an earlier.
struct TextPixel {
  uint32_t at = 0;
  uint8_t colour = 0;
};
// The eight digital text colours.
DYR_API Rgb text_colour(uint8_t colour);

// ---- opening -------------------------------------------------------------------------

// The reset-jump word of the simulated machine (dyrload's --machine).
enum class Machine : uint8_t { standard, standard_f8f0, hires, other };

// The player's timing options: /S (slow_play), /F (no_wait), /F<n>.
struct Timing {
  bool slow_play = false;
  bool no_wait = false;
  uint8_t speed_divisor = 1;  // as the player reads /F<n>: its low 8 bits, signed
};
// Reads the options as the player's command line does (case folded, /F alone
// or with a number). Any other option is refused (Error, Fault::argument).
DYR_API Timing parse_timing(const std::vector<std::string>& args);
// The same from one string, the options separated by blanks ("/S", "/F2").
DYR_API Timing parse_timing(const std::string& dos_options);

struct Options {
  // The player's timing options, as parse_timing reads them ("" for none).
  std::string dos_options;
  // Used instead of dos_options when set.
  std::optional<Timing> timing;
  // The frames are what the monitor shows, the same on every machine the
  // player supports (the high-resolution window is mapped back to the
  // player's planes and colours); Machine::other is refused, as the player
  // refuses it. play() runs on the machine itself.
  Machine machine = Machine::standard;
  // False: the records' plane writes are counted and checked but draw
  // nothing (for a report that shows no picture; faster).
  bool draw = true;
};

// ---- what a file holds ------------------------------------------------------------------

struct Header {
  std::string magic;  // the five bytes as read
  bool fixed_timing = false;
  int16_t width = 0;  // pixels, signed as stored
  uint16_t height = 0;
  uint8_t frame_count = 0;
  // Records in one pass (a frame count of 0 plays as 1).
  uint32_t pass() const { return frame_count > 1 ? frame_count : 1; }
};

enum class RecordRole : uint8_t { first, frame, loop_back };
enum class RecordKind : uint8_t { full_picture, delta, text, pause, none };
// "full_picture", "delta", "text", "pause", "none" (as `dyrtool info --json`).
DYR_API const char* kind_name(RecordKind kind);

// What the decoders did with one record, seen through the operation slots.
struct RecordCalls {
  uint32_t plane_writes = 0;   // put and xor calls
  uint8_t planes = 0;          // bit p: plane p was written
  bool palette = false;        // a colour register was set
  bool outside = false;        // a write fell outside the picture area
  uint16_t first_outside = 0;  // its plane offset
};

constexpr uint8_t MESSAGE_POSITION = 0xFF;  // a text column or row: the line below the picture

struct Record {
  int index = 0;  // 1-based; the loop-back record is the pass's records + 1
  RecordRole role = RecordRole::frame;
  RecordKind kind = RecordKind::none;
  uint32_t offset = 0;  // in the file, of its delay word
  uint16_t delay = 0;   // ticks, as stored
  uint8_t type = 0;     // as stored (the first picture has none of its own)
  uint32_t payload_bytes = 0;
  bool cut = false;  // the stream ended inside it
  RecordCalls calls;
  // The timer count the player's pacing gives the frame under the options
  // (/S, /F, /F<n>; 0: no wait), and the same in milliseconds.
  uint16_t timer_ticks = 0;
  uint32_t duration_ms() const { return uint32_t{timer_ticks} * TICK_MS; }
  // When its picture is first shown, from the first picture on.
  uint64_t start_ms = 0;
  // What it does, in words (as `dyrtool info` lists it).
  std::string description;
  // Text records: the place and the text, as stored (Shift-JIS, without its 0
  // byte) and as UTF-8 with control characters removed.
  uint8_t text_column = 0, text_row = 0;
  std::vector<uint8_t> text_sjis;
  std::string text_utf8;

  bool pause() const { return kind == RecordKind::pause; }
  bool loop_back() const { return role == RecordRole::loop_back; }
  uint32_t end() const { return offset + 3 + payload_bytes; }
};

// A problem `dyrtool info` reports.
struct Problem {
  std::string message;
  int record = 0;                      // the record it concerns, 0 for the file
  uint64_t offset = Error::NO_OFFSET;  // in the file, when it has a place
};

// The whole report of `dyrtool info`.
struct Info {
  std::string path;
  Header header;
  std::vector<Record> records;  // the loop-back record last, when there is one
  bool has_loop_back = false;
  double pass_seconds = 0;         // records 1 to the pass's last, as stored
  double repeat_pass_seconds = 0;  // records 2 to the last and the loop-back record
  std::vector<Problem> problems;
  std::vector<std::string> notes;
  // What `dyrtool repair` would mend ("" when nothing).
  std::string repair;
};

// What one pass holds, before a picture is taken.
struct PassSurvey {
  bool complete = false;        // every record of the pass is there whole
  bool loop_back = false;       // and a loop-back record follows
  bool text = false;            // a text record comes among records 2 to the last
  bool loop_back_text = false;  // the loop-back record is a whole text record
};

// What the monitor shows after one record, and when.
struct Frame {
  Record record;
  uint64_t start_ms = 0;     // = record.start_ms
  uint32_t duration_ms = 0;  // = record.duration_ms()
  Picture picture;
  // The monitor picture, text screen drawn over (the --dump-screen picture):
  // SCREEN_WIDTH x SCREEN_HEIGHT x 3.
  std::vector<uint8_t> rgb;
};

// An animation file played through the player's decoders, record by record.
// The walk goes through one pass (record 1, the full picture, to the header's
// count) and then the loop-back record when the pass is whole; it ends early
// after a record the stream cuts short, or where the stream ends.
class DYR_API Animation {
 public:
  // A file read where its bytes are needed (a pipe or a FIFO is read whole
  // once). Throws Error when it cannot be read, is no DYR file, is longer
  // than a file of its frame count can be, or the player refuses its header.
  static Animation open(const std::string& path, const Options& options = {});
  // Bytes in memory; name is what errors and the report call it.
  static Animation from_bytes(std::vector<uint8_t> bytes, const Options& options = {},
                              const std::string& name = "(memory)");
  // An open descriptor (duplicated: the caller keeps and closes its own).
  static Animation from_descriptor(int fd, const Options& options = {},
                                   const std::string& name = "(descriptor)");

  Animation(Animation&&) noexcept;
  Animation& operator=(Animation&&) noexcept;
  ~Animation();

  const std::string& path() const;
  const Header& header() const;
  const Timing& timing() const;
  // Whether the header's fixed-timing mark cancels the timing options.
  bool timing_cancelled() const;
  // The file's length, and its bytes.
  uint64_t size() const;
  std::vector<uint8_t> bytes() const;
  uint8_t byte_at(uint64_t offset) const;  // 0 past the end

  // The report, made on first use by a walk of its own (the walk below is
  // not disturbed).
  const Info& info();
  const std::vector<Record>& records() { return info().records; }
  const std::vector<Problem>& problems() { return info().problems; }
  // One pass as the player paces it under the options.
  uint64_t duration_ms();
  // What the pass holds; the walk is not disturbed.
  PassSurvey survey();

  // --- the walk ---
  // Back to before record 1 (the machine is powered on again).
  void rewind();
  // Decodes the next record of the walk; false when the walk has ended.
  bool next(Record* record = nullptr);
  // next(), then the frame it shows. The picture parts are filled only when
  // asked (pixels for the indexed picture, rgb for the monitor picture).
  bool next_frame(Frame& frame, bool pixels = true, bool rgb = true);
  // The record decoded last (position() of them since the start); throws
  // before the first.
  const Record& current() const;
  int position() const;
  // Whether the pass came whole so far (false once the stream ended early or
  // a record was cut).
  bool complete() const;
  // Replays from the start through record n (1-based; the loop-back record
  // is the pass's records + 1), so that the picture is exact. Throws when the
  // walk has no record n.
  void seek(int record);
  // The frame after record n (seek, then the pictures).
  Frame frame(int record);

  // --- the monitor now ---
  void picture(Picture& out) const;
  Picture picture() const;
  // The monitor picture, SCREEN_WIDTH x SCREEN_HEIGHT x 3, with or without
  // the text screen.
  void screen(std::vector<uint8_t>& rgb, bool with_text = true) const;
  void text_pixels(std::vector<TextPixel>& out) const;
  // The --dump-state bytes: the four planes (80 x 400 each) then the 16
  // colour registers as levels.
  std::vector<uint8_t> state_dump() const;

  struct Impl;

 private:
  explicit Animation(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// ---- whole playback, as dyrload plays ------------------------------------------------------

struct PlayOptions {
  // The arguments after the file's name, as on dyrload's command line ("/R", "/S", "/X64").
  std::vector<std::string> dos_options;
  Machine machine = Machine::standard;
  // Free far memory and expanded memory pages (0: no manager): what the
  // player's storage selection chooses from. Unset: as dyrload's defaults.
  std::optional<uint32_t> far_memory_bytes;
  uint16_t ems_pages = 256;
  // Scripted keys, as dyrload's --keys. When they have run out a key read
  // answers ESC, so playback always ends.
  std::string keys;
  bool trace = false;  // collect the hardware trace (dyrload's --trace)
};

struct PlayResult {
  int exit_status = 0;  // as dyrload's
  // What the console wrote (not collected yet: empty; the text screen is in
  // the screen picture).
  std::vector<uint8_t> console;
  std::vector<uint8_t> state_dump;     // as --dump-state
  std::vector<uint8_t> screen;         // as --dump-screen, SCREEN_WIDTH x SCREEN_HEIGHT x 3
  std::string trace;                   // as --trace, when asked
  std::vector<uint16_t> timer_counts;  // every count the frame timer was started with
  uint64_t clock_ms = 0;               // the machine clock at the end
};

// Plays the file as `dyrload --display=none --clock=virtual` does, on the
// calling thread, with a playback of its own. The file's name is taken as
// the player takes it (".DYR" found in any case).
DYR_API PlayResult play(const std::string& path, const PlayOptions& options = {});

// ---- thumbnails and contact sheets -----------------------------------------------------------

constexpr int THUMBNAIL_SIZE_MAX = 4096;
struct ThumbnailOptions {
  int size = 256;  // the longer side, in pixels: 1 to THUMBNAIL_SIZE_MAX
  // 0: the first picture with the text records that follow it; N: the
  // screen after record N of the first pass.
  int record = 0;
  // A pipe, a FIFO or a device that gives no byte for this many seconds (its
  // writer not yet there included) is given up (Error, Fault::read); 0 waits
  // without end.
  int stall_limit_seconds = 0;
};
struct Thumbnail {
  RgbImage image;
  std::vector<std::string> notes;  // what was met on the way (a cut record)
};
// The monitor picture (graphics and text) cut to the picture area and any
// text drawn beside it, scaled by area coverage: `dyrtool thumbnail`.
DYR_API Thumbnail thumbnail(const std::string& path, const ThumbnailOptions& options = {});

constexpr int SHEET_GAP = 8;
constexpr int SHEET_LABEL = 20;  // a 16-line label and its margins

struct SheetOptions {
  uint32_t every = 1;   // every Nth record
  uint32_t frames = 0;  // or this many spread evenly (0: use every)
  uint32_t width = 1280;
  uint32_t columns = 4;
  bool text = true;
  // Called after each cell is drawn: its record, the record's start in
  // seconds, the cells drawn and all of them (for progress).
  std::function<void(uint32_t record, double seconds, size_t done, size_t cells)> on_cell;
};
struct Sheet {
  int width = 0, height = 0;
  int cell_width = 0, cell_height = 0;  // one picture as drawn
  std::vector<uint32_t> records;        // the record in each cell, in order
  std::vector<uint8_t> rgb;
};
// The records a sheet shows out of a pass of pass records.
DYR_API std::vector<uint32_t> sheet_records(uint32_t pass, uint32_t every, uint32_t frames);
// A contact sheet: each picture the player shows after a record, labelled
// with its record number and start time, in a grid (`dyrtool sheet`).
DYR_API Sheet contact_sheet(const std::string& path, const SheetOptions& options = {});

// ---- text --------------------------------------------------------------------------------------

// Shift-JIS (CP932) as UTF-8 with every control character removed; a byte
// that is not valid CP932 becomes U+FFFD.
DYR_API std::string sjis_to_utf8(const std::vector<uint8_t>& sjis);
// UTF-8 as CP932; throws (Fault::argument) naming a character CP932 lacks.
DYR_API std::vector<uint8_t> utf8_to_sjis(const std::string& utf8);

// ---- writing
// --------------------------------------------------------------------------------------

struct WriterOptions {
  bool fixed_timing = false;  // the header's mark
  bool loop = true;           // end with a loop-back record to the first picture
};

// A DYR file made picture by picture: the first as the full picture, each
// later one as the smallest delta record (with a palette block when the
// palette changes), text and pause records where asked, and the loop-back
// record that turns the last picture back into the first.
class DYR_API Writer {
 public:
  // width (a multiple of 8) x height, within the screen.
  Writer(int width, int height, const WriterOptions& options = {});
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();

  // width x height colour numbers 0..15, shown for delay ticks.
  void picture(const uint8_t* pixels, const Palette& palette, uint16_t delay_ticks);
  void picture(const std::vector<uint8_t>& pixels, const Palette& palette, uint16_t delay_ticks) {
    picture(pixels.data(), palette, delay_ticks);
  }
  // A text record after the last picture (at most 79 bytes, Shift-JIS).
  void text(const std::vector<uint8_t>& sjis, uint16_t delay_ticks,
            uint8_t column = MESSAGE_POSITION, uint8_t row = MESSAGE_POSITION);
  void pause(uint16_t delay_ticks);
  // Records in the pass so far (at most 255).
  size_t records() const;
  // The whole file.
  std::vector<uint8_t> finish() const;
  // The whole file written whole or not at all.
  void save(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A text or pause record that encode() adds after an input frame.
struct TextEvent {
  enum class Kind : uint8_t { text, pause };
  Kind kind = Kind::text;
  uint32_t after_frame = 1;  // 1-based input frame the record follows
  uint16_t delay_ticks = 0;
  uint8_t column = MESSAGE_POSITION;
  uint8_t row = MESSAGE_POSITION;
  std::vector<uint8_t> sjis;  // without the 0 byte
  int line = 0;               // where it was written, for messages
};
constexpr size_t TEXT_MAX_BYTES = 79;  // and its 0 byte: the 80 a text record allows

struct RgbFrame {
  RgbImage image;
  uint32_t delay_ticks = 0;
};
struct EncodeOptions {
  bool loop = false;
  bool fixed_timing = false;
  bool dither = false;
  std::vector<TextEvent> texts;
};
struct EncodeReport {
  size_t records = 0;        // in one pass
  size_t merged_frames = 0;  // frames equal to the one before, added to its delay
  bool exact = false;        // no colour was lost
  size_t palettes = 0;
};
// RGB frames into a whole file as `dyrtool encode` makes it: quantised to 16
// colours of 4-bit levels (exactly when every frame has at most 16 colours,
// through libimagequant otherwise), equal frames merged. Frames are equal in
// size and fit the screen; a width that is not a multiple of 8 is widened
// with colour 0.
DYR_API std::vector<uint8_t> encode(const std::vector<RgbFrame>& frames,
                                    const EncodeOptions& options, EncodeReport* report = nullptr);

// The records one pass takes, counted frame by frame as the frames come (a
// frame equal to the one before in its colours' four-bit levels lengthens
// its record, as encode() merges them), so that a program can refuse a long
// input before it holds every frame. Holds one frame.
class DYR_API PassCounter {
 public:
  explicit PassCounter(const std::vector<TextEvent>& texts);
  PassCounter(PassCounter&&) noexcept;
  PassCounter& operator=(PassCounter&&) noexcept;
  ~PassCounter();
  // Throws (Fault::argument) once the pass takes more than 255 records;
  // of_frames is the number of frames in all, for the message.
  void add(const RgbFrame& frame, size_t of_frames);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// Throws (Fault::argument) when a text or pause record follows a frame
// beyond the last of frames.
DYR_API void check_text_events(size_t frames, const std::vector<TextEvent>& texts);

// ---- mending and editing
// ----------------------------------------------------------------------------

struct RepairOptions {
  bool loop = false;      // add a loop-back record that restores the first picture
  bool fix_size = false;  // set the header's size from the first picture
};
struct RepairResult {
  std::vector<std::string> changes;  // what was changed, in file order
  std::vector<std::string> notes;    // found and left as it is
  std::vector<uint8_t> bytes;        // the mended file (empty when nothing changed)
  bool size_differs = false;         // the header's size is not the first picture's
};
// `dyrtool repair`: a stream cut inside a record is cut at the last whole
// record, the frame count set to the records present, and so on; every other
// byte stays.
DYR_API RepairResult repair(const std::string& path, const RepairOptions& options = {});

struct TextInsert {
  uint32_t after = 0;  // the record it follows
  std::string utf8;
};
struct EditOptions {
  std::optional<uint32_t> delay;                      // every record's delay
  std::vector<std::pair<uint32_t, uint32_t>> delays;  // record, ticks
  std::optional<double> speed;
  std::optional<std::pair<uint32_t, uint32_t>> cut;  // first and last record (0: to the end)
  std::vector<TextInsert> texts;
  bool drop_text = false;
  // The first picture's new palette: read_palette's file.
  std::string palette_file;
  std::optional<bool> mark;  // set or remove the fixed-timing mark
};
struct EditResult {
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;  // what was done
  uint8_t frame_count = 0;         // the result's header count
};
// `dyrtool edit`: retime, trim (the picture at the cut's first record, its
// text screen with it, becomes the new first picture), caption, recolour.
DYR_API EditResult edit(const std::string& path, const EditOptions& options);
// Sixteen lines of three levels 0..15 ("R G B", '#' starts a comment), or a
// DYR file's first palette.
DYR_API Palette read_palette(const std::string& path);

struct JoinResult {
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;
  uint8_t frame_count = 0;  // the result's header count
};
// `dyrtool join`: second's frames after first's, its first as a delta from
// first's last picture.
DYR_API JoinResult join(const std::string& first, const std::string& second);

}  // namespace dyr
