// The C interface (include/dyr/dyr.h) over the C++ one: each handle holds
// the C++ object and the C views of what it handed out; every entry point
// catches whatever the C++ side throws and turns it into a status and the
// calling thread's last error.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dyr/dyr.h"
#include "dyr/dyr.hpp"
#include "dyr/output.hpp"

// Wraps the C++ interface for C callers: entry points check their pointers, run the work inside
// guarded, and turn exceptions into a status plus a per-thread error record. Handles own the C++
// objects, and most pointers handed out lead into a handle's own strings and vectors, so they last
// no longer than it does. An animation decodes into a scratch frame that is swapped into the
// caller's frame once complete. A writer settles on indexed or RGB input with its first picture.
// The assertions pin the constants and enum values that are cast straight across between the two
// interfaces.
static_assert(DYR_SCREEN_WIDTH == dyr::SCREEN_WIDTH && DYR_SCREEN_HEIGHT == dyr::SCREEN_HEIGHT);
static_assert(DYR_TICK_MS == dyr::TICK_MS);
static_assert(DYR_MESSAGE_POSITION == dyr::MESSAGE_POSITION);
static_assert(DYR_TEXT_MAX_BYTES == dyr::TEXT_MAX_BYTES);
static_assert(DYR_NO_OFFSET == dyr::Error::NO_OFFSET);
// The kinds, roles and machines below are converted by plain casts in fill_record and
// open_options, so a value that differed would silently name the wrong thing.
static_assert(int{static_cast<uint8_t>(dyr::RecordKind::full_picture)} == DYR_RECORD_FULL_PICTURE);
static_assert(int{static_cast<uint8_t>(dyr::RecordKind::delta)} == DYR_RECORD_DELTA);
static_assert(int{static_cast<uint8_t>(dyr::RecordKind::text)} == DYR_RECORD_TEXT);
static_assert(int{static_cast<uint8_t>(dyr::RecordKind::pause)} == DYR_RECORD_PAUSE);
static_assert(int{static_cast<uint8_t>(dyr::RecordKind::none)} == DYR_RECORD_NONE);
static_assert(int{static_cast<uint8_t>(dyr::RecordRole::first)} == DYR_ROLE_FIRST);
static_assert(int{static_cast<uint8_t>(dyr::RecordRole::frame)} == DYR_ROLE_FRAME);
static_assert(int{static_cast<uint8_t>(dyr::RecordRole::loop_back)} == DYR_ROLE_LOOP_BACK);
static_assert(int{static_cast<uint8_t>(dyr::Machine::standard)} == DYR_MACHINE_STANDARD);
static_assert(int{static_cast<uint8_t>(dyr::Machine::standard_f8f0)} == DYR_MACHINE_STANDARD_F8F0);
static_assert(int{static_cast<uint8_t>(dyr::Machine::hires)} == DYR_MACHINE_HIRES);
static_assert(int{static_cast<uint8_t>(dyr::Machine::other)} == DYR_MACHINE_OTHER);

namespace {

// ---- the last error of each thread -------------------------------------------------

struct LastError {
  // info points into these three strings, so they must live as long as it does and change together
  // with it.
  std::string message, file, reason;
  dyr_error_info info{DYR_OK, "", "", "", DYR_NO_OFFSET, 0};

  void set(dyr_status status, std::string file_name, std::string why, uint64_t offset,
           int system_error) {
    // message is built after the moves, from the stored strings, and the pointers are taken last,
    // since assigning a string may move its buffer. Pointers from an earlier error are therefore
    // good only until the next failure on the same thread.
    file = std::move(file_name);
    reason = std::move(why);
    message = file.empty() ? reason : file + ": " + reason;
    info = {status, message.c_str(), file.c_str(), reason.c_str(), offset, system_error};
  }
};
// One record per thread, so a failure on one thread does not overwrite the text another is
// reading. Successful calls do not clear it.
thread_local LastError last_error;

dyr_status fail(dyr_status status, std::string reason, std::string file = {},
                uint64_t offset = DYR_NO_OFFSET, int system_error = 0) noexcept {
  // set may run out of memory halfway, with some strings already replaced. The handler then points
  // info at literals, so no pointer to a freed buffer is left.
  try {
    last_error.set(status, std::move(file), std::move(reason), offset, system_error);
  } catch (...) {
    // No memory for the message: the status still says what happened.
    last_error.info = {status, "", "", "", offset, system_error};
  }
  return status;
}

dyr_status null_argument(const char* function, const char* name) {
  return fail(DYR_ERROR_INVALID_ARGUMENT, std::string(function) + ": " + name + " is NULL");
}

// What the leading bytes of a file that is not taken say it is: no DYR file
// (empty, or not starting with a magic), or one that ends inside its header.
// Fewer bytes than a header are what there was to read.
std::optional<dyr_status> classify_start(const std::vector<uint8_t>& start) {
  if (start.empty()) return DYR_ERROR_NOT_DYR;
  // Only as many bytes as exist are compared, up to the 5 of a magic. A file holding just "DY"
  // matches the start of both magics and is reported as cut short, while "DX" is no DYR file.
  const size_t n = std::min<size_t>(start.size(), 5);
  bool magic_so_far = true;
  for (const char* magic : {"DYR05", "DYR06"}) {
    magic_so_far = std::memcmp(start.data(), magic, n) == 0;
    if (magic_so_far) break;
  }
  if (!magic_so_far) return DYR_ERROR_NOT_DYR;
  if (start.size() < static_cast<size_t>(102)) return DYR_ERROR_CUT_SHORT;
  // The magic is right and the header's length is there, so the start explains nothing; status_of
  // then reports a plain format error.
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> file_start(const std::string& path) {
  std::vector<uint8_t> start(102);
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
  // A file shorter than 102 bytes sets the end and fail bits but not bad, so it gets through and
  // is trimmed to what was read: a 40-byte file gives 40 bytes.
  if (in.bad()) return std::nullopt;
  start.resize(static_cast<size_t>(in.gcount()));
  return start;
}

// The status of a C++ error. A format fault is looked at closer through the
// input's leading bytes (given, or read from the file the error names).
dyr_status status_of(const dyr::Error& e, const std::vector<uint8_t>* start) {
  switch (e.fault()) {
    case dyr::Error::Fault::read:
      // A path with a missing part, or with a plain file where a directory should be, counts as
      // not found; other read failures are I/O errors.
      return e.system_error() == ENOENT || e.system_error() == ENOTDIR ? DYR_ERROR_NOT_FOUND
                                                                       : DYR_ERROR_IO;
    case dyr::Error::Fault::write:
      return DYR_ERROR_IO;
    case dyr::Error::Fault::argument:
      return DYR_ERROR_INVALID_ARGUMENT;
    case dyr::Error::Fault::format: {
      std::optional<std::vector<uint8_t>> read;
      // Without bytes from the caller, the error's file name is taken as a path and read again.
      // Opens from memory or a descriptor pass their own bytes, because their name is a label and
      // need not be a path.
      if (!start && !e.file().empty()) {
        struct stat st;
        // A directory is settled here, before file_start would try to read it as a stream.
        if (stat(e.file().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return DYR_ERROR_NOT_DYR;
        read = file_start(e.file());
        if (read) start = &*read;
      }
      if (start) {
        if (const auto status = classify_start(*start)) return *status;
      }
      return DYR_ERROR_FORMAT;
    }
  }
  return DYR_ERROR_INTERNAL;
}

// Runs body, turning whatever it throws into a status. start: the input's
// leading bytes, when the caller has them.
template <class Body>
dyr_status guarded(Body&& body, const std::vector<uint8_t>* start = nullptr) noexcept {
  // dyr::Error must be caught before std::exception, from which it derives, or its fault, file and
  // offset would be lost. start is read only in the handler, so the body may fill the vector it
  // points to before throwing.
  try {
    return body();
  } catch (const dyr::Error& e) {
    return fail(status_of(e, start), e.reason(), e.file(), e.offset(), e.system_error());
  } catch (const std::bad_alloc&) {
    return fail(DYR_ERROR_NO_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    return fail(DYR_ERROR_INTERNAL, e.what());
  } catch (...) {
    return fail(DYR_ERROR_INTERNAL, "an unknown failure inside the library");
  }
}

dyr::Options open_options(const char* dos_options, dyr_machine machine) {
  // A C caller can pass any integer as the enum, so the range is checked before the cast.
  // DYR_MACHINE_OTHER passes here and is refused later, when the animation is opened.
  if (machine < DYR_MACHINE_STANDARD || machine > DYR_MACHINE_OTHER)
    throw dyr::Error(dyr::Error::Fault::argument, "",
                     "no machine numbered " + std::to_string(static_cast<int>(machine)));
  dyr::Options options;
  // NULL means no options, the same as an empty string.
  options.dos_options = dos_options ? dos_options : "";
  options.machine = static_cast<dyr::Machine>(machine);
  return options;
}

void fill_record(dyr_record& out, const dyr::Record& r) {
  // Clears the view first, so a reused one keeps nothing from its last record. The text pointers
  // are borrowed from r, which must stay in place and unchanged while the view is in use.
  out = dyr_record{};
  out.index = r.index;
  out.role = static_cast<dyr_record_role>(r.role);
  out.kind = static_cast<dyr_record_kind>(r.kind);
  out.kind_name = dyr::kind_name(r.kind);
  out.offset = r.offset;
  out.type = r.type;
  out.payload_bytes = r.payload_bytes;
  out.delay_ticks = r.delay;
  out.delay_ms = uint32_t{r.delay} * dyr::TICK_MS;
  out.timer_ticks = r.timer_ticks;
  out.duration_ms = r.duration_ms();
  out.start_ms = r.start_ms;
  out.cut = r.cut;
  out.pause = r.pause();
  out.loop_back = r.loop_back();
  out.description = r.description.c_str();
  // Records that are not texts get an empty string here, while their text_sjis stays NULL with a
  // size of 0.
  out.text_utf8 = "";
  if (r.kind == dyr::RecordKind::text) {
    out.text_column = r.text_column;
    out.text_row = r.text_row;
    out.text_sjis = r.text_sjis.data();
    out.text_sjis_size = r.text_sjis.size();
    out.text_utf8 = r.text_utf8.c_str();
  }
  out.plane_writes = r.calls.plane_writes;
  out.planes = r.calls.planes;
  out.palette = r.calls.palette;
  out.outside = r.calls.outside;
}

// A frame's C++ side: the frame, and the C view of its record.
struct FrameParts {
  // The record view points into the strings of the frame beside it, so the two are kept together
  // and the view is filled again whenever the frame changes.
  dyr::Frame frame;
  dyr_record record{};
};

// internal is set by dyr_frame_new; the entry points test it for NULL before they come here.
FrameParts& parts_of(dyr_frame* frame) {
  return *static_cast<FrameParts*>(frame->internal);
}

// Points the C view at the C++ frame's parts.
void show_frame(dyr_frame* out, unsigned parts) {
  FrameParts& p = parts_of(out);
  // Must run after the frame has been put in place: moving a record can change where its strings
  // lie, so a view filled earlier could point at the wrong storage.
  fill_record(p.record, p.frame.record);
  out->record = &p.record;
  out->start_ms = p.frame.start_ms;
  out->duration_ms = p.frame.duration_ms;
  out->width = dyr::SCREEN_WIDTH;
  out->height = dyr::SCREEN_HEIGHT;
  // The frame's buffers are reused and may still hold an older picture. Parts not asked for are
  // therefore given as NULL, and levels and palette as zeros, so stale data is not taken for this
  // record's.
  const bool pixels = parts & DYR_FRAME_PIXELS;
  out->pixels = pixels ? p.frame.picture.pixels.data() : nullptr;
  for (int i = 0; i < 16; ++i) {
    const dyr::Level3& l = p.frame.picture.levels[i];
    const dyr::Rgb& c = p.frame.picture.rgb[i];
    const uint8_t levels[3] = {l.red, l.green, l.blue};
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
      out->levels[i][k] = pixels ? levels[k] : 0;
      out->palette[i][k] = pixels ? rgb[k] : 0;
    }
  }
  out->rgb = parts & DYR_FRAME_RGB ? p.frame.rgb.data() : nullptr;
}

std::vector<uint8_t> to_sjis(const char* utf8) {
  return dyr::utf8_to_sjis(utf8);
}

void check_text(const std::vector<uint8_t>& sjis, int column, int row) {
  // The size is counted in Shift-JIS bytes, not characters, so a text of two-byte characters
  // reaches the limit with half as many of them.
  if (sjis.size() > dyr::TEXT_MAX_BYTES)
    throw dyr::Error(dyr::Error::Fault::argument, "",
                     "a text of " + std::to_string(sjis.size()) + " Shift-JIS bytes (at most " +
                         std::to_string(dyr::TEXT_MAX_BYTES) + ")");
  // Column and row arrive as int and are later cut to one byte, so 256 would turn into 0 without
  // this check.
  if (column < 0 || column > 255 || row < 0 || row > 255)
    throw dyr::Error(dyr::Error::Fault::argument, "",
                     "a text at column " + std::to_string(column) + ", row " + std::to_string(row) +
                         " (each 0 to 255)");
}

}  // namespace

// ---- the handles -----------------------------------------------------------------------

struct dyr_animation {
  explicit dyr_animation(dyr::Animation a) : anim(std::move(a)) {}

  dyr::Animation anim;
  dyr_header header{};
  // The report's C views, made on first use.
  bool have_info = false;
  // Filled together with records and problems below; its strings and theirs belong to the report
  // the C++ animation keeps.
  dyr_info info{};
  std::vector<dyr_record> records;
  std::vector<dyr_problem> problems;
  // The frame being decoded, swapped into the caller's once whole.
  dyr::Frame scratch;

  void make_info() {
    // The views are made once, so pointers given out by dyr_info_get, dyr_record_get and
    // dyr_problem_get stay put until the handle is closed, also across rewinds and seeks.
    if (have_info) return;
    const dyr::Info& i = anim.info();
    // Everything that can throw works on locals. The members are set by moves at the end and the
    // flag last, so after a failure the next call starts afresh.
    std::vector<dyr_record> recs(i.records.size());
    for (size_t k = 0; k < recs.size(); ++k) fill_record(recs[k], i.records[k]);
    std::vector<dyr_problem> probs(i.problems.size());
    for (size_t k = 0; k < probs.size(); ++k)
      probs[k] = {i.problems[k].message.c_str(), i.problems[k].record, i.problems[k].offset};
    dyr_info view{};
    view.record_count = recs.size();
    view.has_loop_back = i.has_loop_back;
    // Completeness comes from a survey on a session of its own, so asking for the report does not
    // move the walk.
    view.complete = anim.survey().complete;
    view.duration_ms = anim.duration_ms();
    view.pass_seconds = i.pass_seconds;
    view.repeat_pass_seconds = i.repeat_pass_seconds;
    view.problem_count = probs.size();
    view.note_count = i.notes.size();
    view.repair = i.repair.c_str();
    records = std::move(recs);
    problems = std::move(probs);
    info = view;
    have_info = true;
  }
};

// Collects what the C caller adds. Indexed pictures are encoded as they come, while RGB ones are
// kept until the end, because the encoder takes the whole list of frames at once.
struct dyr_writer {
  int width = 0, height = 0;
  unsigned flags = 0;
  enum class Mode { empty, indexed, rgb } mode = Mode::empty;
  std::optional<dyr::Writer> indexed;
  std::vector<dyr::RgbFrame> rgb_frames;
  // Texts and pauses of the RGB mode, each with the number of pictures before it. In indexed mode
  // they go straight into the C++ writer instead.
  std::vector<dyr::TextEvent> texts;

  void take(Mode wanted) {
    // The mode is set after the C++ writer has been built. If its constructor refuses the size,
    // the mode stays empty and the caller may still add RGB pictures.
    if (mode == Mode::empty) {
      if (wanted == Mode::indexed) {
        dyr::WriterOptions o;
        o.loop = flags & DYR_WRITE_LOOP;
        o.fixed_timing = flags & DYR_WRITE_FIXED_TIMING;
        indexed.emplace(width, height, o);
      }
      mode = wanted;
    } else if (mode != wanted) {
      throw dyr::Error(dyr::Error::Fault::argument, "",
                       "a writer takes indexed pictures or RGB ones, not both");
    }
  }
  void after_picture(const char* what) const {
    // Texts and pauses call this first. In RGB mode it also keeps after_frame from being 0, since
    // that mode is set just before the first picture is added.
    if (mode == Mode::empty)
      throw dyr::Error(dyr::Error::Fault::argument, "",
                       std::string("a ") + what + " record follows a picture; there is none yet");
  }
  // Builds the file anew on each call and leaves the writer as it is, so it can be finished more
  // than once. The dither flag takes effect only for RGB pictures.
  std::vector<uint8_t> bytes() const {
    if (mode == Mode::empty)
      throw dyr::Error(dyr::Error::Fault::argument, "", "the writer has no picture");
    if (mode == Mode::indexed) return indexed->finish();
    dyr::EncodeOptions o;
    o.loop = flags & DYR_WRITE_LOOP;
    o.fixed_timing = flags & DYR_WRITE_FIXED_TIMING;
    o.dither = flags & DYR_WRITE_DITHER;
    o.texts = texts;
    return dyr::encode(rgb_frames, o);
  }
};

// What repair, edit and join give back. The lines of an edit or a join go into changes, and notes
// then stays empty; only a repair fills both.
struct dyr_result {
  std::vector<uint8_t> bytes;
  std::vector<std::string> changes, notes;
};

// Owns the pixels that a dyr_image points to through rgb.
struct ImageParts {
  std::vector<uint8_t> rgb;
};

// ---- versions, status, errors ---------------------------------------------------------------

#define DYR_STRINGIFY2(x) #x
// Two steps are needed: # does not expand its operand, so a single macro would give the name
// DYR_VERSION_MAJOR instead of its number. The pieces then join as adjacent literals, as in
// "1.2.3" for 1, 2 and 3.
#define DYR_STRINGIFY(x) DYR_STRINGIFY2(x)

extern "C" {

dyr_status dyr_version(int* major, int* minor, int* patch) {
  if (major) *major = DYR_VERSION_MAJOR;
  if (minor) *minor = DYR_VERSION_MINOR;
  if (patch) *patch = DYR_VERSION_PATCH;
  return DYR_OK;
}

const char* dyr_version_string(void) {
  return DYR_STRINGIFY(DYR_VERSION_MAJOR) "." DYR_STRINGIFY(DYR_VERSION_MINOR) "." DYR_STRINGIFY(
      DYR_VERSION_PATCH);
}

// Takes an int rather than the enum, so a value outside the list still gives a name.
const char* dyr_status_name(int status) {
  switch (status) {
    case DYR_OK:
      return "ok";
    case DYR_END:
      return "end";
    case DYR_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case DYR_ERROR_NOT_FOUND:
      return "not found";
    case DYR_ERROR_NOT_DYR:
      return "not a DYR file";
    case DYR_ERROR_CUT_SHORT:
      return "cut short";
    case DYR_ERROR_FORMAT:
      return "format";
    case DYR_ERROR_IO:
      return "I/O error";
    case DYR_ERROR_NO_MEMORY:
      return "out of memory";
    case DYR_ERROR_INTERNAL:
      return "internal error";
  }
  return "unknown status";
}

const char* dyr_last_error(void) {
  // Before any failure on this thread this is an empty string, not NULL.
  return last_error.info.message;
}

const dyr_error_info* dyr_last_error_info(void) {
  return &last_error.info;
}

void dyr_free(void* memory) {
  // Pairs with the malloc in dyr_writer_finish_memory. Handles, frames, images and results are
  // made with new and have free functions of their own.
  std::free(memory);
}

// ---- opening --------------------------------------------------------------------------------

dyr_status dyr_machine_from_name(const char* name, dyr_machine* out) {
  if (!name) return null_argument("dyr_machine_from_name", "name");
  if (!out) return null_argument("dyr_machine_from_name", "out");
  static const std::pair<const char*, dyr_machine> names[] = {
      {"standard", DYR_MACHINE_STANDARD},
      {"standard-f8f0", DYR_MACHINE_STANDARD_F8F0},
      {"hires", DYR_MACHINE_HIRES},
      {"other", DYR_MACHINE_OTHER}};
  for (const auto& [n, m] : names)
    if (std::strcmp(n, name) == 0) {
      *out = m;
      return DYR_OK;
    }
  // Joining the message can throw, so it happens inside guarded to keep the exception out of the C
  // caller.
  return guarded([&] {
    return fail(DYR_ERROR_INVALID_ARGUMENT, std::string("no machine named \"") + name +
                                                "\" (standard, standard-f8f0, hires, other)");
  });
}

static dyr_status opened(dyr::Animation anim, dyr_animation** out) {
  // The header view is filled after the move into the handle, because name points into the
  // animation the handle now owns. It stays valid until dyr_close.
  auto* handle = new dyr_animation(std::move(anim));
  const dyr::Header& h = handle->anim.header();
  dyr_header& v = handle->header;
  std::snprintf(v.magic, sizeof v.magic, "%.5s", h.magic.c_str());
  v.fixed_timing = h.fixed_timing;
  v.width = h.width;
  v.height = h.height;
  v.frame_count = h.frame_count;
  // The number of records in one pass, without a loop-back record; the walk may therefore hand out
  // one more than this.
  v.pass_records = static_cast<int>(h.pass());
  v.file_size = handle->anim.size();
  v.name = handle->anim.path().c_str();
  *out = handle;
  return DYR_OK;
}

dyr_status dyr_open_path(const char* path, const char* dos_options, dyr_machine machine,
                         dyr_animation** out) {
  if (!path) return null_argument("dyr_open_path", "path");
  if (!out) return null_argument("dyr_open_path", "out");
  return guarded(
      [&] { return opened(dyr::Animation::open(path, open_options(dos_options, machine)), out); });
}

dyr_status dyr_open_memory(const void* data, size_t size, const char* name, const char* dos_options,
                           dyr_machine machine, dyr_animation** out) {
  // NULL is accepted for a size of 0, which then fails as an empty file instead of a bad argument.
  if (!data && size) return null_argument("dyr_open_memory", "data");
  if (!out) return null_argument("dyr_open_memory", "out");
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Lives outside the body because guarded reads it after the body has thrown and its locals are
  // gone.
  std::vector<uint8_t> start;
  return guarded(
      [&] {
        // Up to 102 leading bytes are set aside before the open, so a format error can be narrowed
        // down to no DYR file or one cut short. The animation itself gets a full copy of the data.
        start.assign(bytes, bytes + std::min<size_t>(size, 102));
        return opened(dyr::Animation::from_bytes(std::vector<uint8_t>(bytes, bytes + size),
                                                 open_options(dos_options, machine),
                                                 name ? name : "(memory)"),
                      out);
      },
      &start);
}

dyr_status dyr_open_fd(int fd, const char* name, const char* dos_options, dyr_machine machine,
                       dyr_animation** out) {
  if (!out) return null_argument("dyr_open_fd", "out");
  if (fd < 0)
    return fail(DYR_ERROR_INVALID_ARGUMENT, "dyr_open_fd: descriptor " + std::to_string(fd));
  std::vector<uint8_t> start;
  return guarded(
      [&] {
        try {
          return opened(dyr::Animation::from_descriptor(fd, open_options(dos_options, machine),
                                                        name ? name : "(descriptor)"),
                        out);
        } catch (const dyr::Error& e) {
          // What the file starts with, where it can be read again.
          if (e.fault() == dyr::Error::Fault::format) {
            start.resize(102);
            // pread reads from the start of the file and leaves the descriptor's position alone.
            // It runs after the open has failed, so it relies on that open having left fd usable.
            const ssize_t n = pread(fd, start.data(), start.size(), 0);
            start.resize(n > 0 ? static_cast<size_t>(n) : 0);
          }
          // Throws the same error on to guarded, which now finds the start bytes filled in.
          throw;
        }
      },
      &start);
}

void dyr_close(dyr_animation* animation) {
  // Ends the life of the header, report, record and note pointers taken from this handle. Frames
  // hold their own copies and are not affected.
  delete animation;
}

// ---- what a file holds ------------------------------------------------------------------------

dyr_status dyr_header_get(dyr_animation* animation, const dyr_header** out) {
  if (!animation) return null_argument("dyr_header_get", "animation");
  if (!out) return null_argument("dyr_header_get", "out");
  *out = &animation->header;
  return DYR_OK;
}

dyr_status dyr_info_get(dyr_animation* animation, const dyr_info** out) {
  // The first call builds the report, which opens the bytes again; later calls only return the
  // pointer.
  if (!animation) return null_argument("dyr_info_get", "animation");
  if (!out) return null_argument("dyr_info_get", "out");
  return guarded([&] {
    animation->make_info();
    *out = &animation->info;
    return DYR_OK;
  });
}

static dyr_status out_of_range(const char* function, const char* what, size_t i, size_t count) {
  // The count is given in the message, so the caller can see the valid range: with 3 items, i runs
  // from 0 to 2.
  return fail(DYR_ERROR_INVALID_ARGUMENT, std::string(function) + ": no " + what + " " +
                                              std::to_string(i) + " (there are " +
                                              std::to_string(count) + ")");
}

dyr_status dyr_record_get(dyr_animation* animation, size_t i, const dyr_record** out) {
  if (!animation) return null_argument("dyr_record_get", "animation");
  if (!out) return null_argument("dyr_record_get", "out");
  return guarded([&] {
    animation->make_info();
    // i counts from 0, whereas dyr_seek and dyr_frame_at count records from 1. A loop-back record
    // is in this list too.
    if (i >= animation->records.size())
      return out_of_range("dyr_record_get", "record", i, animation->records.size());
    *out = &animation->records[i];
    return DYR_OK;
  });
}

dyr_status dyr_problem_get(dyr_animation* animation, size_t i, const dyr_problem** out) {
  if (!animation) return null_argument("dyr_problem_get", "animation");
  if (!out) return null_argument("dyr_problem_get", "out");
  return guarded([&] {
    animation->make_info();
    if (i >= animation->problems.size())
      return out_of_range("dyr_problem_get", "problem", i, animation->problems.size());
    *out = &animation->problems[i];
    return DYR_OK;
  });
}

dyr_status dyr_note_get(dyr_animation* animation, size_t i, const char** out) {
  if (!animation) return null_argument("dyr_note_get", "animation");
  if (!out) return null_argument("dyr_note_get", "out");
  return guarded([&] {
    // Notes are plain strings, so they are taken from the C++ report directly, without make_info
    // and a C view.
    const std::vector<std::string>& notes = animation->anim.info().notes;
    if (i >= notes.size()) return out_of_range("dyr_note_get", "note", i, notes.size());
    *out = notes[i].c_str();
    return DYR_OK;
  });
}

dyr_status dyr_record_at_ms(dyr_animation* animation, uint64_t ms, int* record_index) {
  if (!animation) return null_argument("dyr_record_at_ms", "animation");
  if (!record_index) return null_argument("dyr_record_at_ms", "record_index");
  return guarded([&] {
    animation->make_info();
    // 0 can stand for nothing found, because records count from 1.
    int found = 0;
    for (const dyr_record& r : animation->records) {
      // Keeps the last record that starts at or before ms. With starts of 0, 100 and 250, a time
      // of 120 gives the second record, and 900 gives the third, as times past the end stay on the
      // last frame. Of records with equal starts the later one wins. The loop-back record is not
      // considered.
      if (r.loop_back || (found && r.start_ms > ms)) break;
      found = r.index;
    }
    if (!found)
      return fail(DYR_ERROR_INVALID_ARGUMENT, "no frame can be shown", animation->anim.path());
    *record_index = found;
    return DYR_OK;
  });
}

// ---- frames -----------------------------------------------------------------------------------

dyr_status dyr_frame_new(dyr_frame** out) {
  if (!out) return null_argument("dyr_frame_new", "out");
  return guarded([&] {
    // The frame starts zeroed, with its C++ side attached in a second step. If that allocation
    // fails, the half-made frame is deleted before the exception goes on.
    auto* frame = new dyr_frame{};
    try {
      frame->internal = new FrameParts;
    } catch (...) {
      delete frame;
      throw;
    }
    *out = frame;
    return DYR_OK;
  });
}

void dyr_frame_free(dyr_frame* frame) {
  if (!frame) return;
  // internal is a void pointer, so it must be cast back to its real type for the destructor to
  // run.
  delete static_cast<FrameParts*>(frame->internal);
  delete frame;
}

// The current record's pictures into the animation's scratch frame.
static void take_pictures(dyr_animation* a, unsigned parts) {
  // The two parts are drawn independently; the flag for leaving out the text matters for RGB
  // alone.
  if (parts & DYR_FRAME_PIXELS) a->anim.picture(a->scratch.picture);
  if (parts & DYR_FRAME_RGB) a->anim.screen(a->scratch.rgb, !(parts & DYR_FRAME_NO_TEXT));
}

static void hand_over(dyr_animation* a, dyr_frame* frame, unsigned parts) {
  // The swap hands the caller a finished frame and takes the old buffers back for the next decode.
  // Until this point the caller's frame is untouched, so a failed decode leaves it readable. The
  // view is made after the swap, since the strings have moved.
  std::swap(parts_of(frame).frame, a->scratch);
  show_frame(frame, parts);
}

dyr_status dyr_next_frame(dyr_animation* animation, dyr_frame* frame, unsigned parts) {
  if (!animation) return null_argument("dyr_next_frame", "animation");
  if (!frame || !frame->internal) return null_argument("dyr_next_frame", "frame");
  return guarded([&] {
    dyr::Frame& f = animation->scratch;
    // next_frame draws RGB with the text on top, so it is asked for that only when the text is
    // wanted. A picture without text is drawn by the separate screen call, from the same machine
    // state.
    const bool with_text_rgb = (parts & DYR_FRAME_RGB) && !(parts & DYR_FRAME_NO_TEXT);
    // The end is a status of its own and not a failure: neither the last error nor the caller's
    // frame changes.
    if (!animation->anim.next_frame(f, parts & DYR_FRAME_PIXELS, with_text_rgb)) return DYR_END;
    if ((parts & DYR_FRAME_RGB) && !with_text_rgb) animation->anim.screen(f.rgb, false);
    hand_over(animation, frame, parts);
    return DYR_OK;
  });
}

dyr_status dyr_rewind(dyr_animation* animation) {
  if (!animation) return null_argument("dyr_rewind", "animation");
  return guarded([&] {
    animation->anim.rewind();
    return DYR_OK;
  });
}

dyr_status dyr_seek(dyr_animation* animation, int record_index) {
  if (!animation) return null_argument("dyr_seek", "animation");
  return guarded([&] {
    // Leaves the walk on the given record, so the next dyr_next_frame hands out the one after it.
    // Seeking backwards decodes again from the start.
    animation->anim.seek(record_index);
    return DYR_OK;
  });
}

dyr_status dyr_frame_at(dyr_animation* animation, int record_index, dyr_frame* frame,
                        unsigned parts) {
  if (!animation) return null_argument("dyr_frame_at", "animation");
  if (!frame || !frame->internal) return null_argument("dyr_frame_at", "frame");
  return guarded([&] {
    dyr::Animation& a = animation->anim;
    // The seek comes first because current(), the times and the pictures all describe the record
    // the walk stands on. Asking for the same record twice redraws it without decoding it again.
    a.seek(record_index);
    dyr::Frame& f = animation->scratch;
    f.record = a.current();
    f.start_ms = f.record.start_ms;
    f.duration_ms = f.record.duration_ms();
    take_pictures(animation, parts);
    hand_over(animation, frame, parts);
    return DYR_OK;
  });
}

// ---- pictures ------------------------------------------------------------------------------

void dyr_image_free(dyr_image* image) {
  if (!image) return;
  // The pixels belong to ImageParts, so image->rgb must not be freed separately.
  delete static_cast<ImageParts*>(image->internal);
  delete image;
}

dyr_status dyr_thumbnail(const char* path, int size, int record, dyr_image** out) {
  if (!path) return null_argument("dyr_thumbnail", "path");
  if (!out) return null_argument("dyr_thumbnail", "out");
  return guarded([&] {
    dyr::ThumbnailOptions o;
    o.size = size;
    o.record = record;
    dyr::Thumbnail t = dyr::thumbnail(path, o);
    // unique_ptr holds both objects until the last step that can throw is over. The pixels are
    // moved in before their address is taken, and release then hands ownership to the C struct.
    auto parts = std::make_unique<ImageParts>();
    parts->rgb = std::move(t.image.rgb);
    auto image = std::make_unique<dyr_image>();
    image->width = t.image.width;
    image->height = t.image.height;
    image->rgb = parts->rgb.data();
    image->internal = parts.release();
    *out = image.release();
    return DYR_OK;
  });
}

static dyr_status written(bool ok, const std::string& error, const char* path) {
  if (ok) return DYR_OK;
  // The message names the file itself ("PATH: cannot be written (...)").
  const std::string prefix = std::string(path) + ": ";
  const std::string reason =
      error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
  return fail(DYR_ERROR_IO, reason, path);
}

static bool picture_size_ok(int width, int height) {
  // Each side may be 1 to 65535, which also keeps negative values from becoming huge sizes when
  // they are cast.
  return width > 0 && height > 0 && width <= 65535 && height <= 65535;
}

dyr_status dyr_write_png_rgb(const char* path, const uint8_t* rgb, int width, int height) {
  if (!path) return null_argument("dyr_write_png_rgb", "path");
  if (!rgb) return null_argument("dyr_write_png_rgb", "rgb");
  if (!picture_size_ok(width, height))
    return fail(DYR_ERROR_INVALID_ARGUMENT,
                "a picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels",
                path);
  return guarded([&] {
    std::string error;
    return written(dyr::write_png_rgb(path, rgb, width, height, error), error, path);
  });
}

dyr_status dyr_write_png_indexed(const char* path, const uint8_t* pixels, int width, int height,
                                 const uint8_t* palette, int colours) {
  if (!path) return null_argument("dyr_write_png_indexed", "path");
  if (!pixels) return null_argument("dyr_write_png_indexed", "pixels");
  if (!palette) return null_argument("dyr_write_png_indexed", "palette");
  if (!picture_size_ok(width, height))
    return fail(DYR_ERROR_INVALID_ARGUMENT,
                "a picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels",
                path);
  if (colours < 1 || colours > 256)
    return fail(DYR_ERROR_INVALID_ARGUMENT,
                "a palette of " + std::to_string(colours) + " colours (1 to 256)", path);
  return guarded([&] {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Each pixel is checked against the palette before the file is written: with 16 colours, the
    // value 16 is refused and the message gives its index. The caller must supply width times
    // height bytes.
    for (size_t i = 0; i < n; ++i)
      if (pixels[i] >= colours)
        return fail(DYR_ERROR_INVALID_ARGUMENT,
                    "pixel " + std::to_string(i) + " is colour " + std::to_string(pixels[i]) +
                        ", past the palette's " + std::to_string(colours),
                    path);
    std::vector<dyr::Rgb> colour_list(static_cast<size_t>(colours));
    // The palette is a flat list of red, green and blue bytes, so colour 2 takes bytes 6, 7 and 8.
    for (int c = 0; c < colours; ++c)
      colour_list[c] = {palette[3 * c], palette[3 * c + 1], palette[3 * c + 2]};
    std::string error;
    return written(dyr::write_png_indexed(path, pixels, width, height, colour_list, error), error,
                   path);
  });
}

// ---- writing ----------------------------------------------------------------------------------

dyr_status dyr_writer_new(int width, int height, unsigned flags, dyr_writer** out) {
  if (!out) return null_argument("dyr_writer_new", "out");
  // Only the screen's bounds are checked here. Indexed pictures also need a width that is a
  // multiple of 8, which shows when the first one is added.
  if (width < 1 || width > dyr::SCREEN_WIDTH || height < 1 || height > dyr::SCREEN_HEIGHT)
    return fail(DYR_ERROR_INVALID_ARGUMENT, "a picture of " + std::to_string(width) + "x" +
                                                std::to_string(height) +
                                                " pixels does not fit the 640x400 screen");
  // Bits without a meaning are refused rather than ignored, so a caller learns that a flag is not
  // known here.
  if (flags & ~unsigned{DYR_WRITE_LOOP | DYR_WRITE_FIXED_TIMING | DYR_WRITE_DITHER})
    return fail(DYR_ERROR_INVALID_ARGUMENT, "dyr_writer_new: unknown flags");
  return guarded([&] {
    auto* w = new dyr_writer;
    w->width = width;
    w->height = height;
    w->flags = flags;
    *out = w;
    return DYR_OK;
  });
}

void dyr_writer_free(dyr_writer* writer) {
  delete writer;
}

dyr_status dyr_writer_add_indexed(dyr_writer* writer, const uint8_t* pixels, const uint8_t* levels,
                                  uint16_t delay_ticks) {
  if (!writer) return null_argument("dyr_writer_add_indexed", "writer");
  if (!pixels) return null_argument("dyr_writer_add_indexed", "pixels");
  if (!levels) return null_argument("dyr_writer_add_indexed", "levels");
  return guarded([&] {
    dyr::Palette palette;
    // levels holds 48 bytes, three for each of 16 registers; register 5 takes bytes 15 to 17. They
    // are checked before take, so a bad palette does not settle the writer's mode.
    for (int i = 0; i < 16; ++i) {
      for (int k = 0; k < 3; ++k)
        if (levels[3 * i + k] > 15)
          return fail(DYR_ERROR_INVALID_ARGUMENT,
                      "colour register " + std::to_string(i) + " has a level of " +
                          std::to_string(levels[3 * i + k]) + " (0 to 15)");
      palette[i] = {levels[3 * i], levels[3 * i + 1], levels[3 * i + 2]};
    }
    writer->take(dyr_writer::Mode::indexed);
    writer->indexed->picture(pixels, palette, delay_ticks);
    return DYR_OK;
  });
}

dyr_status dyr_writer_add_rgb(dyr_writer* writer, const uint8_t* rgb, uint16_t delay_ticks) {
  if (!writer) return null_argument("dyr_writer_add_rgb", "writer");
  if (!rgb) return null_argument("dyr_writer_add_rgb", "rgb");
  return guarded([&] {
    writer->take(dyr_writer::Mode::rgb);
    dyr::RgbFrame f;
    f.image.width = writer->width;
    f.image.height = writer->height;
    // Copies three bytes per pixel, 768000 for a full 640x400 screen, so the caller may reuse the
    // buffer at once. The cast to size_t comes first, so the product is computed in that type.
    f.image.rgb.assign(rgb, rgb + static_cast<size_t>(writer->width) * writer->height * 3);
    f.delay_ticks = delay_ticks;
    writer->rgb_frames.push_back(std::move(f));
    return DYR_OK;
  });
}

static dyr_status add_text(dyr_writer* writer, std::vector<uint8_t> sjis, uint16_t delay_ticks,
                           int column, int row) {
  // The range check has to come before the casts to one byte below.
  check_text(sjis, column, row);
  writer->after_picture("text");
  if (writer->mode == dyr_writer::Mode::indexed) {
    writer->indexed->text(sjis, delay_ticks, static_cast<uint8_t>(column),
                          static_cast<uint8_t>(row));
  } else {
    dyr::TextEvent e;
    e.kind = dyr::TextEvent::Kind::text;
    // The number of pictures so far fixes the place of the text: after three pictures it is 3, and
    // further texts with the same number are kept in the order they were added.
    e.after_frame = static_cast<uint32_t>(writer->rgb_frames.size());
    e.delay_ticks = delay_ticks;
    e.column = static_cast<uint8_t>(column);
    e.row = static_cast<uint8_t>(row);
    e.sjis = std::move(sjis);
    writer->texts.push_back(std::move(e));
  }
  return DYR_OK;
}

dyr_status dyr_writer_add_text(dyr_writer* writer, const char* utf8, uint16_t delay_ticks,
                               int column, int row) {
  if (!writer) return null_argument("dyr_writer_add_text", "writer");
  if (!utf8) return null_argument("dyr_writer_add_text", "utf8");
  // The conversion runs inside guarded, so characters that cannot be written in Shift-JIS come
  // back as an invalid argument.
  return guarded([&] { return add_text(writer, to_sjis(utf8), delay_ticks, column, row); });
}

dyr_status dyr_writer_add_text_sjis(dyr_writer* writer, const uint8_t* sjis, size_t size,
                                    uint16_t delay_ticks, int column, int row) {
  if (!writer) return null_argument("dyr_writer_add_text_sjis", "writer");
  if (!sjis && size) return null_argument("dyr_writer_add_text_sjis", "sjis");
  return guarded([&] {
    // The file marks the end of a text with a 0 byte, so one inside it would cut off the rest.
    if (std::memchr(sjis, 0, size))
      return fail(DYR_ERROR_INVALID_ARGUMENT, "a text holds a 0 byte, which would end it");
    return add_text(writer, std::vector<uint8_t>(sjis, sjis + size), delay_ticks, column, row);
  });
}

dyr_status dyr_writer_add_pause(dyr_writer* writer, uint16_t delay_ticks) {
  if (!writer) return null_argument("dyr_writer_add_pause", "writer");
  return guarded([&] {
    writer->after_picture("pause");
    if (writer->mode == dyr_writer::Mode::indexed) {
      writer->indexed->pause(delay_ticks);
    } else {
      // A pause uses the same event list as the texts, which keeps their order; its column, row
      // and text stay at their defaults.
      dyr::TextEvent e;
      e.kind = dyr::TextEvent::Kind::pause;
      e.after_frame = static_cast<uint32_t>(writer->rgb_frames.size());
      e.delay_ticks = delay_ticks;
      writer->texts.push_back(std::move(e));
    }
    return DYR_OK;
  });
}

dyr_status dyr_writer_finish_file(dyr_writer* writer, const char* path) {
  if (!writer) return null_argument("dyr_writer_finish_file", "writer");
  if (!path) return null_argument("dyr_writer_finish_file", "path");
  return guarded([&] {
    // The whole file is built in memory before the path is opened, so a writer that cannot be
    // finished leaves an existing file alone.
    const std::vector<uint8_t> bytes = writer->bytes();
    std::string error;
    return written(dyr::write_whole_file(path, bytes.data(), bytes.size(), error), error, path);
  });
}

dyr_status dyr_writer_finish_memory(dyr_writer* writer, uint8_t** data, size_t* size) {
  if (!writer) return null_argument("dyr_writer_finish_memory", "writer");
  if (!data) return null_argument("dyr_writer_finish_memory", "data");
  if (!size) return null_argument("dyr_writer_finish_memory", "size");
  return guarded([&] {
    const std::vector<uint8_t> bytes = writer->bytes();
    // Uses malloc because the caller releases the block with dyr_free. One byte is asked for when
    // there is no data, since malloc(0) may return NULL and would look like a lack of memory.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!copy) throw std::bad_alloc();
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    *data = copy;
    *size = bytes.size();
    return DYR_OK;
  });
}

// ---- mending and editing ------------------------------------------------------------------------

void dyr_result_free(dyr_result* result) {
  delete result;
}

dyr_status dyr_result_bytes(const dyr_result* result, const uint8_t** data, size_t* size) {
  if (!result) return null_argument("dyr_result_bytes", "result");
  if (!data) return null_argument("dyr_result_bytes", "data");
  if (!size) return null_argument("dyr_result_bytes", "size");
  *data = result->bytes.data();
  *size = result->bytes.size();
  return DYR_OK;
}

dyr_status dyr_result_line_count(const dyr_result* result, size_t* changes, size_t* notes) {
  if (!result) return null_argument("dyr_result_line_count", "result");
  // Either count may be left out by passing NULL.
  if (changes) *changes = result->changes.size();
  if (notes) *notes = result->notes.size();
  return DYR_OK;
}

// Shared by the two getters below, which pass their own name for the messages. The string belongs
// to the result and lasts until dyr_result_free.
static dyr_status result_line(const char* function, const std::vector<std::string>& lines, size_t i,
                              const char** out) {
  if (!out) return null_argument(function, "out");
  return guarded([&] {
    if (i >= lines.size()) return out_of_range(function, "line", i, lines.size());
    *out = lines[i].c_str();
    return DYR_OK;
  });
}

dyr_status dyr_result_change(const dyr_result* result, size_t i, const char** out) {
  if (!result) return null_argument("dyr_result_change", "result");
  return result_line("dyr_result_change", result->changes, i, out);
}

dyr_status dyr_result_note(const dyr_result* result, size_t i, const char** out) {
  if (!result) return null_argument("dyr_result_note", "result");
  return result_line("dyr_result_note", result->notes, i, out);
}

dyr_status dyr_result_save(const dyr_result* result, const char* path) {
  if (!result) return null_argument("dyr_result_save", "result");
  if (!path) return null_argument("dyr_result_save", "path");
  // Refused here so that an existing file is not replaced by an empty one.
  if (result->bytes.empty())
    return fail(DYR_ERROR_INVALID_ARGUMENT, "nothing to write: the result has no bytes", path);
  return guarded([&] {
    std::string error;
    return written(dyr::write_whole_file(path, result->bytes.data(), result->bytes.size(), error),
                   error, path);
  });
}

dyr_status dyr_repair(const char* path, unsigned flags, dyr_result** out) {
  if (!path) return null_argument("dyr_repair", "path");
  if (!out) return null_argument("dyr_repair", "out");
  if (flags & ~unsigned{DYR_REPAIR_LOOP | DYR_REPAIR_FIX_SIZE})
    return fail(DYR_ERROR_INVALID_ARGUMENT, "dyr_repair: unknown flags");
  return guarded([&] {
    dyr::RepairOptions o;
    o.loop = flags & DYR_REPAIR_LOOP;
    o.fix_size = flags & DYR_REPAIR_FIX_SIZE;
    dyr::RepairResult r = dyr::repair(path, o);
    // The result is held by unique_ptr until it is complete, so *out is set only on success.
    auto result = std::make_unique<dyr_result>();
    result->bytes = std::move(r.bytes);
    result->changes = std::move(r.changes);
    result->notes = std::move(r.notes);
    *out = result.release();
    return DYR_OK;
  });
}

dyr_status dyr_edit_options_init(dyr_edit_options* options) {
  if (!options) return null_argument("dyr_edit_options_init", "options");
  *options = dyr_edit_options{};
  options->size = sizeof *options;
  // -1 marks the delay and the mark as not given, because 0 is a meaningful value for both. For
  // the other fields zero or NULL already means not given.
  options->delay_ticks = -1;
  options->mark = -1;
  return DYR_OK;
}

dyr_status dyr_edit(const char* path, const dyr_edit_options* options, dyr_result** out) {
  if (!path) return null_argument("dyr_edit", "path");
  if (!options) return null_argument("dyr_edit", "options");
  if (!out) return null_argument("dyr_edit", "out");
  // size must at least reach the first option, or it cannot have been set by
  // dyr_edit_options_init.
  if (options->size < offsetof(dyr_edit_options, delay_ticks))
    return fail(DYR_ERROR_INVALID_ARGUMENT,
                "dyr_edit: options not set up by dyr_edit_options_init");
  // A field the caller's struct holds (one from an older header may be shorter).
  const auto has = [&](size_t offset, size_t size) { return offset + size <= options->size; };
// Tests whether a field lies wholly within the caller's struct. With a size of 24, a 4-byte field
// at offset 20 is read and one at offset 24 is not. The test must stand before the read in each
// condition, so that short-circuiting keeps memory past a shorter struct from being touched.
#define DYR_HAS(field) has(offsetof(dyr_edit_options, field), sizeof options->field)
  return guarded([&] {
    dyr::EditOptions o;
    if (DYR_HAS(delay_ticks) && options->delay_ticks != -1) {
      if (options->delay_ticks < 0 || options->delay_ticks > 65535)
        return fail(DYR_ERROR_INVALID_ARGUMENT,
                    "a delay of " + std::to_string(options->delay_ticks) + " ticks (0 to 65535)");
      o.delay = static_cast<uint32_t>(options->delay_ticks);
    }
    // The pointer and its count are used only when the struct holds both. A count of 0 means no
    // delays, and the pointer is then not looked at.
    if (DYR_HAS(delays) && DYR_HAS(delay_count) && options->delay_count) {
      if (!options->delays) return null_argument("dyr_edit", "options->delays");
      for (size_t i = 0; i < options->delay_count; ++i)
        o.delays.emplace_back(options->delays[i].record, options->delays[i].delay_ticks);
    }
    if (DYR_HAS(speed) && options->speed != 0) o.speed = options->speed;
    // A cut_first of 0 means no cut, as records count from 1; cut_last alone has no effect.
    if (DYR_HAS(cut_first) && DYR_HAS(cut_last) && options->cut_first != 0)
      o.cut = std::make_pair(options->cut_first, options->cut_last);
    if (DYR_HAS(texts) && DYR_HAS(text_count) && options->text_count) {
      if (!options->texts) return null_argument("dyr_edit", "options->texts");
      for (size_t i = 0; i < options->text_count; ++i) {
        // Each text is checked before it becomes a std::string, which cannot be built from NULL.
        if (!options->texts[i].utf8) return null_argument("dyr_edit", "a text's utf8");
        o.texts.push_back({options->texts[i].after, options->texts[i].utf8});
      }
    }
    if (DYR_HAS(drop_text)) o.drop_text = options->drop_text != 0;
    if (DYR_HAS(palette_file) && options->palette_file) o.palette_file = options->palette_file;
    // Three states in one integer: -1 leaves the mark alone, 0 asks for it off and other values
    // ask for it on.
    if (DYR_HAS(mark) && options->mark != -1) o.mark = options->mark != 0;
    dyr::EditResult r = dyr::edit(path, o);
    auto result = std::make_unique<dyr_result>();
    result->bytes = std::move(r.bytes);
    // An edit has a single list of lines, which dyr_result_change reads; dyr_result_note finds
    // none.
    result->changes = std::move(r.lines);
    *out = result.release();
    return DYR_OK;
  });
#undef DYR_HAS
}

dyr_status dyr_join(const char* first, const char* second, dyr_result** out) {
  if (!first) return null_argument("dyr_join", "first");
  if (!second) return null_argument("dyr_join", "second");
  if (!out) return null_argument("dyr_join", "out");
  return guarded([&] {
    // A refusal by the join itself carries no file name, while a failure to read either input
    // names that file.
    dyr::JoinResult r = dyr::join(first, second);
    auto result = std::make_unique<dyr_result>();
    result->bytes = std::move(r.bytes);
    result->changes = std::move(r.lines);
    *out = result.release();
    return DYR_OK;
  });
}

}  // extern "C"
