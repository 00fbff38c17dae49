// The public API over the library's pieces: errors, animations and their
// walk, thumbnails, sheets, text, writing, repair, edit and join.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <utility>

#include "dyr/dyr.hpp"
#include "host/dumps.h"
#include "host/render.h"
#include "lib/delta_encoder.h"
#include "lib/edit.h"
#include "lib/encode.h"
#include "lib/file_records.h"
#include "lib/info.h"
#include "lib/join.h"
#include "lib/planes.h"
#include "lib/repair.h"
#include "lib/session.h"
#include "lib/sheet.h"
#include "lib/sjis.h"
#include "lib/thumbnail.h"

namespace dyr {

// Turns the library's internal routines, which report failure through a return value and a
// message, into calls that return values and throw Error with a fault kind. Animation walks a
// lib::Session forward one record at a time; going back means reopening the same bytes and
// replaying them, and reports run on a second session so that the walk keeps its place. Writer
// collects encoded records, of which the first must be a picture, and puts the header before them
// only when it finishes. Repair, edit and join first read whole files into records and then hand
// those to the library.
static_assert(DELAY_TICKS_MAX == MAX_DELAY_TICKS);
static_assert(PASS_RECORDS_MAX == MAX_PASS_RECORDS);
// The text field is one byte longer than the longest text, which leaves room for the 0 that
// Writer::text puts after it.
static_assert(TEXT_MAX_BYTES + 1 == TEXT_FIELD_BYTES);

namespace {

std::string what_of(const std::string& file, const std::string& reason) {
  return file.empty() ? reason : file + ": " + reason;
}

// A message of the pieces below names the file, when it does, as "FILE: ";
// the error keeps the two apart.
[[noreturn]] void fail(Error::Fault fault, const std::string& file, const std::string& message,
                       int system_error = 0) {
  // A prefix already in the message is cut off, because Error joins file and reason again for
  // what(). With file "a.dyr", the message "a.dyr: too short" gives the reason "too short"; a
  // message without the prefix is kept whole.
  if (!file.empty() && message.compare(0, file.size() + 2, file + ": ") == 0)
    throw Error(fault, file, message.substr(file.size() + 2), Error::NO_OFFSET, system_error);
  throw Error(fault, file, message, Error::NO_OFFSET, system_error);
}

// Why a file could not be opened as an animation.
[[noreturn]] void fail_open(const lib::Session& session, const std::string& file,
                            const std::string& message) {
  // A nonzero errno kept by the session's bytes means reading failed; zero means the bytes were
  // read but refused, so the fault is the format. The errno goes along for callers that tell a
  // missing file from other read failures.
  const int err = session.bytes().failure_errno();
  fail(err ? Error::Fault::read : Error::Fault::format, file, message, err);
}

// The index runs over p and is used on out as well, so both palette types must have the same
// number of entries. The same holds for the way back below.
dyrfile::Palette to_file_palette(const Palette& p) {
  dyrfile::Palette out{};
  for (size_t i = 0; i < p.size(); ++i) out[i] = {p[i].red, p[i].green, p[i].blue};
  return out;
}
Palette from_file_palette(const dyrfile::Palette& p) {
  Palette out{};
  for (size_t i = 0; i < p.size(); ++i) out[i] = {p[i].red, p[i].green, p[i].blue};
  return out;
}

// Matches the names the library's record reports use; a name not listed becomes none instead of an
// error. kind_name gives the same words back, so the two lists must change together.
RecordKind kind_of(const std::string& name) {
  if (name == "full_picture") return RecordKind::full_picture;
  if (name == "delta") return RecordKind::delta;
  if (name == "text") return RecordKind::text;
  if (name == "pause") return RecordKind::pause;
  return RecordKind::none;
}

// Leaves start_ms unset: it depends on the records before this one, so to_info and Animation::next
// fill it in from their running sums.
Record to_record(const lib::RecordEntry& e) {
  Record r;
  const lib::RecordInfo& i = e.info;
  r.index = i.index;
  r.role = i.role;
  r.kind = kind_of(e.kind);
  r.offset = i.offset;
  r.delay = i.delay;
  r.type = i.type;
  r.payload_bytes = i.payload_bytes;
  r.cut = i.cut;
  r.calls = i.calls;
  r.timer_ticks = i.timer_ticks;
  r.description = e.description;
  r.text_column = e.text_column;
  r.text_row = e.text_row;
  r.text_sjis = e.text_sjis;
  r.text_utf8 = e.text;
  return r;
}

// "record N..." and "... offset N" in a problem's words give its place.
Problem to_problem(const std::string& message, const std::vector<Record>& records) {
  Problem p;
  p.message = message;
  // The digit test keeps a message that merely begins with "record " from being read as record 0.
  // "record 12: ..." gives 12, as atoi stops at the colon.
  if (message.compare(0, 7, "record ") == 0 && std::isdigit(static_cast<unsigned char>(message[7])))
    p.record = std::atoi(message.c_str() + 7);
  else if (message.find("the loop-back record") == 0 && !records.empty() &&
           records.back().loop_back())
    p.record = records.back().index;
  // An offset written in the message wins. Otherwise the offset of the named record is used, with
  // 1 taken off because records count from 1 and the vector from 0; a number past the list leaves
  // the offset unset.
  if (const size_t at = message.find("offset ");
      at != std::string::npos && std::isdigit(static_cast<unsigned char>(message[at + 7])))
    p.offset = std::strtoull(message.c_str() + at + 7, nullptr, 10);
  else if (p.record > 0 && static_cast<size_t>(p.record) <= records.size())
    p.offset = records[static_cast<size_t>(p.record) - 1].offset;
  return p;
}

Info to_info(const lib::InfoReport& r) {
  Info info;
  info.path = r.path;
  info.header = r.header;
  // Each record starts where the ones before it end: durations of 100, 50 and 200 ms give starts
  // of 0, 100 and 150. A loop-back record at the end therefore starts at the length of the pass.
  uint64_t start = 0;
  for (const lib::RecordEntry& e : r.records) {
    info.records.push_back(to_record(e));
    info.records.back().start_ms = start;
    start += info.records.back().duration_ms();
  }
  info.has_loop_back = r.has_loop_back;
  info.pass_seconds = r.pass_seconds;
  info.repeat_pass_seconds = r.repeat_pass_seconds;
  // Problems come after the record loop because to_problem looks up offsets in the finished list.
  for (const std::string& p : r.problems) info.problems.push_back(to_problem(p, info.records));
  info.notes = r.notes;
  info.repair = r.repair;
  return info;
}

// A timing given outright wins, and the DOS options are then not parsed, so a bad option among
// them raises no error.
Timing timing_of(const Options& o) {
  return o.timing ? *o.timing : parse_timing(o.dos_options);
}

// The open functions call this before they create a session, so a refused machine costs no file
// access.
void check_machine(const Options& o, const std::string& name) {
  if (o.machine == Machine::other)
    throw Error(Error::Fault::argument, name,
                "a machine of another kind is not supported (the player refuses it)");
}

}  // namespace

// The base class is initialised first, so what_of still sees both strings whole before they are
// moved into the members.
Error::Error(Fault fault, std::string file, std::string reason, uint64_t offset, int system_error)
    : std::runtime_error(what_of(file, reason)),
      fault_(fault),
      file_(std::move(file)),
      reason_(std::move(reason)),
      offset_(offset),
      system_error_(system_error) {}

Rgb text_colour(uint8_t colour) {
  const host::Rgb c = host::text_colour(colour);
  return {c.r, c.g, c.b};
}

// Returns string literals, so the pointer stays valid for the whole run and callers may keep it.
const char* kind_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::full_picture:
      return "full_picture";
    case RecordKind::delta:
      return "delta";
    case RecordKind::text:
      return "text";
    case RecordKind::pause:
      return "pause";
    case RecordKind::none:
      break;
  }
  return "none";
}

// Options apply in order, so a later /F<n> replaces the divisor of an earlier one, and the first
// bad argument throws. Matching ignores case through a lowered copy, while messages quote the
// argument as given.
Timing parse_timing(const std::vector<std::string>& args) {
  Timing timing;
  const auto refuse = [](const std::string& message) {
    throw Error(Error::Fault::argument, "", message);
  };
  for (const std::string& arg : args) {
    std::string a = arg;
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (a == "/s") {
      timing.slow_play = true;
    } else if (a == "/f") {
      timing.no_wait = true;
    } else if (a.size() > 2 && a.compare(0, 2, "/f") == 0) {
      // As the player reads it: a signed number, its low 8 bits kept.
      const char* p = arg.c_str() + 2;
      while (*p == ' ' || *p == '\t') ++p;
      bool negative = false;
      if (*p == '+' || *p == '-') negative = *p++ == '-';
      if (!std::isdigit(static_cast<unsigned char>(*p)))
        refuse("\"" + arg + "\": /F takes a number (such as /F2)");
      // Unsigned arithmetic wraps on long numbers without touching the low 8 bits, which are all
      // that is kept. So /F258 gives 2, /F-1 gives 255, and /F256 gives 0 and is refused below.
      uint32_t v = 0;
      while (std::isdigit(static_cast<unsigned char>(*p)))
        v = v * 10 + static_cast<uint32_t>(*p++ - '0');
      if (*p) refuse("\"" + arg + "\": /F takes a number (such as /F2)");
      if (negative) v = 0u - v;
      timing.speed_divisor = static_cast<uint8_t>(v);
      if (timing.speed_divisor == 0)
        refuse("\"" + arg + "\": a speed divisor of 0 (its low 8 bits) cannot time anything");
    } else {
      refuse("\"" + arg + "\" is not a player option that changes the timing (/S, /F, /F<n>)");
    }
  }
  return timing;
}

Timing parse_timing(const std::string& dos_options) {
  std::vector<std::string> args;
  std::string word;
  // The added space ends the last word, so it is stored by the same branch as the others. Runs of
  // blanks leave word empty and add nothing.
  for (char c : dos_options + " ") {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) args.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return parse_timing(args);
}

// ---- Animation -------------------------------------------------------------------

struct Animation::Impl {
  // The session holds the bytes, the timing and the machine whose state is the current picture.
  // rewind replaces it whole, so no reference into it may be kept across a rewind.
  std::unique_ptr<lib::Session> s = std::make_unique<lib::Session>();
  Options options;
  std::string name;
  // The walk.
  int position = 0;
  bool ended = false;
  bool complete = true;
  // Sum of the durations of the records decoded so far, which is the start time of the next one.
  uint64_t next_start_ms = 0;
  Record current;
  std::optional<Info> info;

  // A session of its own over the same bytes (for a report or a survey).
  void open_again(lib::Session& other, bool draw) const {
    // Uses the timing of the running session rather than parsing the options again, so the copy
    // plays under the same timing as the walk.
    std::string error;
    const lib::FileBytes& bytes = s->bytes();
    bool ok = false;
    if (bytes.in_memory()) {
      ok = other.open_memory(bytes.memory(), name, s->timing(), error, draw);
    } else {
      // The descriptor is closed as soon as the open returns, whether it worked or not, so the new
      // session must not count on this number staying open.
      const int fd = bytes.descriptor_for_stream();
      ok = fd >= 0 && other.open_descriptor(fd, name, s->timing(), error, draw);
      if (fd >= 0) ::close(fd);
      if (fd < 0) error = std::string("cannot be read (") + std::strerror(errno) + ")";
    }
    if (!ok) fail_open(other, name, error);
  }
};

Animation::Animation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The move operations and the destructor are defined here because unique_ptr needs the complete
// Impl to destroy it.
Animation::Animation(Animation&&) noexcept = default;
Animation& Animation::operator=(Animation&&) noexcept = default;
Animation::~Animation() = default;

Animation Animation::open(const std::string& path, const Options& options) {
  check_machine(options, path);
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->name = path;
  std::string error;
  if (!impl->s->open(path, timing_of(options), error, options.draw))
    fail_open(*impl->s, path, error);
  return Animation(std::move(impl));
}

Animation Animation::from_bytes(std::vector<uint8_t> bytes, const Options& options,
                                const std::string& name) {
  check_machine(options, name);
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->name = name;
  std::string error;
  if (!impl->s->open_memory(std::move(bytes), name, timing_of(options), error, options.draw))
    fail_open(*impl->s, name, error);
  return Animation(std::move(impl));
}

Animation Animation::from_descriptor(int fd, const Options& options, const std::string& name) {
  check_machine(options, name);
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->name = name;
  std::string error;
  if (!impl->s->open_descriptor(fd, name, timing_of(options), error, options.draw))
    fail_open(*impl->s, name, error);
  return Animation(std::move(impl));
}

const std::string& Animation::path() const {
  return impl_->name;
}
const Header& Animation::header() const {
  return impl_->s->header();
}
const Timing& Animation::timing() const {
  return impl_->s->timing();
}
bool Animation::timing_cancelled() const {
  return impl_->s->timing_cancelled();
}
uint64_t Animation::size() const {
  return impl_->s->bytes().size();
}
std::vector<uint8_t> Animation::bytes() const {
  return impl_->s->bytes().all();
}
// An offset past the end reads as 0, so callers need no bounds check but cannot tell such a byte
// from a real 0.
uint8_t Animation::byte_at(uint64_t offset) const {
  const lib::FileBytes& b = impl_->s->bytes();
  return offset < b.size() ? b[static_cast<size_t>(offset)] : 0;
}

// Built on first use from a second session that does not draw, then kept. The bytes stay the same
// across a rewind, so the report and references to it stay valid for as long as the animation's
// Impl lives.
const Info& Animation::info() {
  if (!impl_->info) {
    lib::Session report;
    impl_->open_again(report, false);
    lib::InfoReport r;
    lib::build_info(report, impl_->name, r);
    impl_->info = to_info(r);
  }
  return *impl_->info;
}

// The length of one pass: the loop-back record is left out, since it belongs to the return to the
// first picture.
uint64_t Animation::duration_ms() {
  uint64_t ms = 0;
  for (const Record& r : info().records)
    if (!r.loop_back()) ms += r.duration_ms();
  return ms;
}

// Unlike info(), the result is not kept, so each call opens the bytes again and surveys them anew.
PassSurvey Animation::survey() {
  lib::Session other;
  impl_->open_again(other, false);
  PassSurvey s;
  std::string error;
  if (!other.survey(s, error)) fail(Error::Fault::format, impl_->name, error);
  return s;
}

// The new session is opened from the old one's bytes and replaces it only once that has worked. If
// open_again throws, the walk is still where it was.
void Animation::rewind() {
  auto fresh = std::make_unique<lib::Session>();
  impl_->open_again(*fresh, impl_->options.draw);
  impl_->s = std::move(fresh);
  impl_->position = 0;
  impl_->ended = false;
  impl_->complete = true;
  impl_->next_start_ms = 0;
  impl_->current = Record{};
}

// The role follows from the position: 0 is the first record, the rest below pass() are frames, and
// the one after a whole pass is the loop-back. With pass() at 3, positions 0 to 2 are the pass and
// position 3 is the loop-back.
bool Animation::next(Record* out) {
  Impl& w = *impl_;
  if (w.ended) return false;
  const uint32_t pass = header().pass();
  RecordRole role = RecordRole::frame;
  if (static_cast<uint32_t>(w.position) < pass) {
    role = w.position == 0 ? RecordRole::first : RecordRole::frame;
  } else if (w.complete) {
    role = RecordRole::loop_back;
  } else {
    w.ended = true;
    return false;
  }
  // Running out of bytes inside the pass marks the walk incomplete; a file that merely has no
  // loop-back record still counts as complete.
  if (!w.s->more()) {
    if (role != RecordRole::loop_back) w.complete = false;
    w.ended = true;
    return false;
  }
  lib::RecordEntry e;
  e.info = w.s->next(role);
  std::vector<std::string> problems;
  lib::describe_record(header(), w.s->bytes(), e, problems);
  w.current = to_record(e);
  w.current.start_ms = w.next_start_ms;
  w.next_start_ms += w.current.duration_ms();
  ++w.position;
  // A cut record is still handed out with what it held, but nothing after it can be found, so the
  // walk stops here.
  if (e.info.cut) {
    w.complete = false;
    w.ended = true;
  }
  if (role == RecordRole::loop_back) w.ended = true;
  if (out) *out = w.current;
  return true;
}

// Pixels and RGB are drawn only on request; a part not asked for keeps what the caller's frame
// held before.
bool Animation::next_frame(Frame& frame, bool pixels, bool rgb) {
  if (!next(&frame.record)) return false;
  frame.start_ms = frame.record.start_ms;
  frame.duration_ms = frame.record.duration_ms();
  if (pixels) picture(frame.picture);
  if (rgb) screen(frame.rgb, true);
  return true;
}

const Record& Animation::current() const {
  if (impl_->position == 0)
    throw Error(Error::Fault::argument, impl_->name, "no record has been decoded yet");
  return impl_->current;
}
int Animation::position() const {
  return impl_->position;
}
bool Animation::complete() const {
  return impl_->complete;
}

// position counts decoded records, so asking for the current one does nothing. Decoding only goes
// forward: from record 7, seeking 5 rewinds and replays 1 to 5, because each delta builds on the
// picture before it.
void Animation::seek(int record) {
  if (record < 1)
    throw Error(Error::Fault::argument, impl_->name,
                "there is no record " + std::to_string(record) + " (records count from 1)");
  if (record < impl_->position) rewind();
  while (impl_->position < record)
    if (!next())
      throw Error(Error::Fault::argument, impl_->name,
                  "there is no record " + std::to_string(record) + " (the walk holds " +
                      std::to_string(impl_->position) + ")");
}

Frame Animation::frame(int record) {
  seek(record);
  Frame f;
  f.record = impl_->current;
  f.start_ms = f.record.start_ms;
  f.duration_ms = f.record.duration_ms();
  picture(f.picture);
  screen(f.rgb, true);
  return f;
}

void Animation::picture(Picture& out) const {
  host::IndexedPicture p;
  host::render_indexed(impl_->s->machine(), p);
  out.pixels = std::move(p.pixels);
  // Dividing an 8-bit component by 17 gives its 4-bit level: 0 gives 0, 136 gives 8 and 255 gives
  // 15.
  for (size_t i = 0; i < 16; ++i) {
    out.rgb[i] = {p.palette[i].r, p.palette[i].g, p.palette[i].b};
    out.levels[i] = {static_cast<uint8_t>(p.palette[i].r / 17),
                     static_cast<uint8_t>(p.palette[i].g / 17),
                     static_cast<uint8_t>(p.palette[i].b / 17)};
  }
}

Picture Animation::picture() const {
  Picture p;
  picture(p);
  return p;
}

void Animation::screen(std::vector<uint8_t>& rgb, bool with_text) const {
  host::render_monitor(impl_->s->machine(), rgb, with_text);
}

void Animation::text_pixels(std::vector<TextPixel>& out) const {
  std::vector<host::TextPixel> pixels;
  host::render_text_pixels(impl_->s->machine(), pixels);
  out.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) out[i] = {pixels[i].at, pixels[i].colour};
}

std::vector<uint8_t> Animation::state_dump() const {
  return host::state_dump(impl_->s->machine());
}

// ---- thumbnails, sheets, text ------------------------------------------------------

Thumbnail thumbnail(const std::string& path, const ThumbnailOptions& options) {
  Thumbnail out;
  std::string error;
  // The fault is chosen by the wording of the library's message, so a change to the words "the
  // size takes" there must be made here too.
  if (!lib::make_thumbnail(path, options, out, error))
    fail(error.find("the size takes") == 0 ? Error::Fault::argument : Error::Fault::format, path,
         error);
  return out;
}

Sheet contact_sheet(const std::string& path, const SheetOptions& options) {
  Sheet sheet;
  bool unreadable = false;
  std::string error;
  if (!lib::make_sheet(path, options, sheet, unreadable, error))
    throw Error(unreadable ? Error::Fault::format : Error::Fault::argument, path, error);
  return sheet;
}

std::string sjis_to_utf8(const std::vector<uint8_t>& sjis) {
  return lib::sjis_to_display_utf8(sjis);
}

std::vector<uint8_t> utf8_to_sjis(const std::string& utf8) {
  std::vector<uint8_t> out;
  std::string error;
  if (!lib::utf8_to_sjis(utf8, out, error)) throw Error(Error::Fault::argument, "", error);
  return out;
}

// ---- writing -------------------------------------------------------------------------

struct Writer::Impl {
  int width = 0, height = 0;
  WriterOptions options;
  // first is kept for the loop-back record and last for the next delta. Both mean something only
  // once have_picture is set.
  lib::Planes first, last;
  dyrfile::Palette first_palette{}, last_palette{};
  std::vector<std::vector<uint8_t>> records;  // framing included
  bool have_picture = false;
};

Writer::Writer(int width, int height, const WriterOptions& options)
    : impl_(std::make_unique<Impl>()) {
  // Eight pixels share a byte in each plane, so the width must be a multiple of 8: 632 passes,
  // while 636 leaves 4 over and is refused.
  if (width < 8 || width > SCREEN_WIDTH || width % 8 != 0 || height < 1 || height > SCREEN_HEIGHT)
    throw Error(Error::Fault::argument, "",
                "a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                    " does not fit the 640x400 screen in whole bytes");
  impl_->width = width;
  impl_->height = height;
  impl_->options = options;
}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

namespace {
// Pictures, texts and pauses all count, since finish stores their number in one header byte. The
// loop-back record is not in the list and is not counted.
void check_room(const std::vector<std::vector<uint8_t>>& records) {
  if (records.size() >= MAX_PASS_RECORDS)
    throw Error(Error::Fault::argument, "",
                "a DYR file holds at most " + std::to_string(MAX_PASS_RECORDS) + " records");
}
}  // namespace

void Writer::picture(const uint8_t* pixels, const Palette& palette, uint16_t delay_ticks) {
  Impl& w = *impl_;
  check_room(w.records);
  // All pixels are checked before anything is stored, so a refused picture leaves the writer as it
  // was.
  for (size_t i = 0; i < static_cast<size_t>(w.width) * w.height; ++i)
    if (pixels[i] > 15) throw Error(Error::Fault::argument, "", "colour numbers run from 0 to 15");
  const lib::Planes planes = lib::planes_from_indices(pixels, w.width, w.height);
  const dyrfile::Palette pal = to_file_palette(palette);
  // Only the first picture is stored whole; later ones are deltas against last, which holds the
  // previous picture even when texts or pauses came between.
  if (!w.have_picture) {
    lib::Screen screen{planes, pal};
    w.records.push_back(lib::full_picture_record(
        screen, delay_ticks, static_cast<uint32_t>(w.width / 8), static_cast<uint32_t>(w.height)));
    w.first = planes;
    w.first_palette = pal;
    w.have_picture = true;
  } else {
    w.records.push_back(lib::delta_record({w.last, w.last_palette}, {planes, pal}, delay_ticks));
  }
  w.last = planes;
  w.last_palette = pal;
}

void Writer::text(const std::vector<uint8_t>& sjis, uint16_t delay_ticks, uint8_t column,
                  uint8_t row) {
  Impl& w = *impl_;
  check_room(w.records);
  if (!w.have_picture) throw Error(Error::Fault::argument, "", "the first record is a picture");
  if (sjis.size() > TEXT_MAX_BYTES)
    throw Error(Error::Fault::argument, "",
                "a text record holds at most " + std::to_string(TEXT_MAX_BYTES) + " bytes");
  dyrfile::Writer out;
  // The payload is a 0 byte, the column, the row, the text and a closing 0. The size check above
  // keeps the text and its closing 0 within the field.
  out.record(delay_ticks, RECORD_TEXT).byte(0).byte(column).byte(row).raw(sjis).byte(0);
  w.records.push_back(std::move(out.bytes));
}

void Writer::pause(uint16_t delay_ticks) {
  Impl& w = *impl_;
  check_room(w.records);
  if (!w.have_picture) throw Error(Error::Fault::argument, "", "the first record is a picture");
  dyrfile::Writer out;
  out.record(delay_ticks, RECORD_PAUSE);
  w.records.push_back(std::move(out.bytes));
}

size_t Writer::records() const {
  return impl_->records.size();
}

// Works on a local buffer and leaves the writer unchanged, so it can be called again, also after
// more records were added.
std::vector<uint8_t> Writer::finish() const {
  const Impl& w = *impl_;
  if (!w.have_picture) throw Error(Error::Fault::argument, "", "no picture was given");
  dyrfile::Writer out;
  out.header(static_cast<int16_t>(w.width), static_cast<uint16_t>(w.height),
             static_cast<uint8_t>(w.records.size()), w.options.fixed_timing);
  for (const std::vector<uint8_t>& r : w.records) out.raw(r);
  // The delay is read back from the first record's leading two bytes, low byte first: 0x2C, 0x01
  // gives 300. The delta then leads from the last picture to the first, palette included.
  if (w.options.loop) {
    // Back to the first picture; its delay is the first record's.
    const uint16_t delay = static_cast<uint16_t>(w.records[0][0] | w.records[0][1] << 8);
    out.raw(lib::delta_record({w.last, w.last_palette}, {w.first, w.first_palette}, delay));
  }
  return std::move(out.bytes);
}

// finish runs first, so a writer without a picture throws before the file is touched.
void Writer::save(const std::string& path) const {
  const std::vector<uint8_t> bytes = finish();
  std::string error;
  if (!host::write_whole_file(path, bytes.data(), bytes.size(), error))
    fail(Error::Fault::write, path, error);
}

std::vector<uint8_t> encode(const std::vector<RgbFrame>& frames, const EncodeOptions& options,
                            EncodeReport* report) {
  std::vector<uint8_t> out;
  EncodeReport r;
  std::string error;
  if (!lib::encode_frames(frames, options, out, r, error))
    throw Error(Error::Fault::argument, "", error);
  // The caller's report is written only when encoding worked.
  if (report) *report = r;
  return out;
}

// ---- repair, edit, join -----------------------------------------------------------------

namespace {
lib::FileRecords read_records(const std::string& path, bool with_screens) {
  lib::FileRecords f;
  std::string error;
  // Messages that begin with "cannot be" count as read failures and the rest as format faults, so
  // this test depends on the library's wording.
  if (!lib::read_file_records(path, with_screens, f, error))
    throw Error(error.find("cannot be") == 0 ? Error::Fault::read : Error::Fault::format, path,
                error);
  return f;
}
}  // namespace

RepairResult repair(const std::string& path, const RepairOptions& options) {
  const lib::FileRecords f = read_records(path, true);
  RepairResult result;
  std::string error;
  if (!lib::repair_file(f, options, result, error))
    throw Error(Error::Fault::argument, path, error);
  return result;
}

EditResult edit(const std::string& path, const EditOptions& options) {
  // The screens are asked for only when a cut is wanted; other edits read the records alone.
  const lib::FileRecords f = read_records(path, options.cut.has_value());
  EditResult result;
  std::string error;
  if (!lib::edit_file(f, options, result.bytes, result.lines, error))
    throw Error(Error::Fault::argument, path, error);
  // The count is taken from the finished bytes, so it matches what the file's header says.
  result.frame_count = result.bytes[FRAME_COUNT_OFFSET];
  return result;
}

Palette read_palette(const std::string& path) {
  dyrfile::Palette p{};
  std::string error;
  if (!lib::read_palette(path, p, error)) fail(Error::Fault::format, path, error);
  return from_file_palette(p);
}

JoinResult join(const std::string& first, const std::string& second) {
  const lib::FileRecords a = read_records(first, true);
  const lib::FileRecords b = read_records(second, true);
  JoinResult result;
  std::string error;
  // The error names no file, because a refusal may concern either input or the pair.
  if (!lib::join_files(a, b, result.bytes, result.lines, error))
    throw Error(Error::Fault::argument, "", error);
  result.frame_count = result.bytes[FRAME_COUNT_OFFSET];
  return result;
}

}  // namespace dyr
