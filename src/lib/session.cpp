#include "lib/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "anim/byte_source.h"
#include "anim/header.h"
#include "decode/picture.h"
#include "decode/record.h"
#include "display/backend.h"
#include "display/census.h"
#include "dos/dos.h"
#include "lib/input_name.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "player/driver.h"
#include "player/pacing.h"
#include "state/records.h"

namespace dyr::lib {

namespace {

// The key a viewer presses to go on at a pause.
constexpr uint8_t CONTINUE_KEY = ' ';

// The capturing layer between the decoders and the standard back end: the
// census in the plane slots (which counts, checks and draws, or only counts),
// the palette and timer slots here.
}  // namespace

struct Session::Capture {
  dyr::OperationSlots forward;
  bool palette = false;  // set_palette_entry was called in this record
  uint16_t timer_ticks = 0;
};

namespace {

Session::Capture& capture_of(dyr::Playback& pb) {
  return *static_cast<Session::Capture*>(pb.display.layer);
}

// A new record's calls start.
void begin_calls(dyr::Playback& pb) {
  dyr::reset_census_counts(pb);
  capture_of(pb).palette = false;
}

RecordCalls take_calls(dyr::Playback& pb) {
  RecordCalls calls;
  calls.plane_writes = pb.census.writes;
  calls.planes = pb.census.planes;
  calls.palette = capture_of(pb).palette;
  calls.outside = pb.census.outside;
  calls.first_outside = pb.census.first_outside;
  return calls;
}

void capture_palette(dyr::Playback& pb, uint16_t index, dyr::ColourRecord colour) {
  Session::Capture& capture = capture_of(pb);
  capture.palette = true;
  capture.forward.set_palette_entry(pb, index, colour);
}
void capture_timer(dyr::Playback& pb, uint16_t count) {
  capture_of(pb).timer_ticks = count;
  pb.frame_done.store(1);
}

[[noreturn]] void throw_exit(int status) {
  throw dos::ProcessExit{status};
}

uint32_t stream_position(dyr::Playback& pb) {
  return static_cast<uint32_t>(dos::stream_tell(pb.source.file));
}

// Reads up to n more bytes onto the end of bytes; false, with errno, on a
// read error (ETIMEDOUT when a descriptor opened without blocking gave
// nothing for stall_limit_ms; 0: no such descriptor).
bool read_more(int fd, std::vector<uint8_t>& bytes, size_t n, int stall_limit_ms = 0) {
  const bool waits = stall_limit_ms > 0;
  const size_t start = bytes.size();
  bytes.resize(start + n);
  size_t got = 0;
  while (got < n) {
    if (waits) {
      // Waited for until it has bytes or its end (its writer has gone);
      // a FIFO whose writer has not come yet has neither.
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, stall_limit_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        if (ready == 0) errno = ETIMEDOUT;
        bytes.resize(start + got);
        return false;
      }
    }
    const ssize_t r = ::read(fd, bytes.data() + start + got, n - got);
    if (r < 0 && (errno == EINTR || (waits && errno == EAGAIN))) continue;
    if (r < 0) {
      bytes.resize(start + got);
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  bytes.resize(start + got);
  return true;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileBytes::~FileBytes() {
  clear();
}

void FileBytes::clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  memory_.clear();
  memory_.shrink_to_fit();
  block_.clear();
  block_start_ = 0;
}

namespace {

// Up to n bytes of fd from position at; fewer at the end of the file or on
// an error.
size_t read_at(int fd, uint8_t* dst, size_t n, size_t at) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

constexpr size_t BLOCK_BYTES = 1 << 16;

}  // namespace

uint8_t FileBytes::operator[](size_t i) const {
  if (fd_ < 0) return memory_[i];
  if (i - block_start_ >= block_.size()) {
    block_start_ = i / BLOCK_BYTES * BLOCK_BYTES;
    block_.resize(std::min(BLOCK_BYTES, size_ - block_start_));
    block_.resize(read_at(fd_, block_.data(), block_.size(), block_start_));
    if (i - block_start_ >= block_.size()) return 0;
  }
  return block_[i - block_start_];
}

std::vector<uint8_t> FileBytes::all() const {
  if (fd_ < 0) return memory_;
  std::vector<uint8_t> out(size_);
  out.resize(read_at(fd_, out.data(), out.size(), 0));
  return out;
}

int FileBytes::descriptor_for_stream() const {
  return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

bool read_file(const std::string& path, FileBytes& file, HeaderInfo& header, std::string& error,
               int stall_limit_ms) {
  file.clear();
  file.errno_ = 0;
  // With a stall limit a FIFO is opened without waiting for its writer;
  // every read then waits for it at most that long.
  const int fd = open_named_input(path, true, stall_limit_ms > 0 ? O_NONBLOCK : 0);
  if (fd < 0) {
    file.errno_ = errno;
    error = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  return read_descriptor(fd, file, header, error, stall_limit_ms);
}

bool read_memory(std::vector<uint8_t> bytes, FileBytes& file, HeaderInfo& header,
                 std::string& error) {
  file.clear();
  file.errno_ = 0;
  if (!parse_header(bytes, header, error)) return false;
  const uint64_t limit = dyr::max_file_bytes(header.frame_count);
  if (bytes.size() > limit) {
    error = "longer than any DYR file of " + std::to_string(header.frame_count) +
            (header.frame_count == 1 ? " frame" : " frames") + " can be (more than " +
            std::to_string(limit) + " bytes)";
    return false;
  }
  file.size_ = bytes.size();
  file.memory_ = std::move(bytes);
  return true;
}

bool read_descriptor(int fd, FileBytes& file, HeaderInfo& header, std::string& error,
                     int stall_limit_ms) {
  file.clear();
  std::vector<uint8_t>& bytes = file.memory_;
  Descriptor in{fd};
  struct stat st {};
  if (::fstat(in.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "a folder, not a DYR file";
    return false;
  }
  // Only what can stall (a pipe, a FIFO, a device) is waited for with a limit,
  // and read without blocking; a regular file blocks as ever.
  const int wait_ms = S_ISREG(st.st_mode) ? 0 : stall_limit_ms;
  const int flags = ::fcntl(in.fd, F_GETFL);
  if (flags >= 0) {
    const int wanted = wait_ms > 0 ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (wanted != flags) ::fcntl(in.fd, F_SETFL, wanted);
  }
  const auto read_failed = [&] {
    file.errno_ = errno;
    error = errno == ETIMEDOUT && wait_ms > 0
                ? "cannot be read (nothing came for " + std::to_string(wait_ms / 1000) +
                      " s after " + std::to_string(bytes.size()) + " bytes; given up)"
                : std::string("cannot be read (") + std::strerror(errno) + ")";
    file.clear();
    return false;
  };
  // The header first: a file that is no DYR file is refused after its first
  // bytes, whatever follows them.
  if (!read_more(in.fd, bytes, HEADER_BYTES, wait_ms)) return read_failed();
  if (!parse_header(bytes, header, error)) return false;

  // Then the records, up to the most that a file of this frame count can
  // hold: a longer stream is refused, not read on.
  const uint64_t limit = dyr::max_file_bytes(header.frame_count);
  const auto too_long = [&] {
    error = "longer than any DYR file of " + std::to_string(header.frame_count) +
            (header.frame_count == 1 ? " frame" : " frames") + " can be (more than " +
            std::to_string(limit) + " bytes)";
    file.clear();
    return false;
  };
  if (S_ISREG(st.st_mode)) {
    // Its length is known, and its bytes are read where they are needed.
    if (static_cast<uint64_t>(st.st_size) > limit) return too_long();
    file.size_ = static_cast<size_t>(st.st_size);
    file.block_ = std::move(bytes);  // the header's bytes: the start of block 0
    file.memory_.clear();
    file.fd_ = in.fd;
    in.fd = -1;
    return true;
  }
  constexpr uint64_t CHUNK_BYTES = 1 << 16;
  for (;;) {
    // At most one byte past the limit, to tell a file that ends there from
    // one that goes on.
    const size_t before = bytes.size();
    const uint64_t room = limit + 1 - before;
    if (room == 0) return too_long();
    if (bytes.capacity() == before) {
      try {
        bytes.reserve(
            static_cast<size_t>(std::min(limit + 1, before + std::max(before, CHUNK_BYTES))));
      } catch (const std::bad_alloc&) {
        error =
            "cannot be held in memory (out of memory after " + std::to_string(before) + " bytes)";
        file.clear();
        return false;
      }
    }
    const auto n = static_cast<size_t>(std::min<uint64_t>(room, bytes.capacity() - before));
    if (!read_more(in.fd, bytes, n, wait_ms)) return read_failed();
    if (bytes.size() == before) break;
  }
  if (bytes.size() > limit) return too_long();
  file.size_ = bytes.size();
  return true;
}

bool parse_header(const std::vector<uint8_t>& file, HeaderInfo& header, std::string& error) {
  header = HeaderInfo{};
  header.magic.assign(file.begin(), file.begin() + static_cast<ptrdiff_t>(std::min<size_t>(
                                                       dyr::MAGIC_BYTES, file.size())));
  if (header.magic != dyr::MAGIC_DYR05 && header.magic != dyr::MAGIC_DYR06) {
    // As the player says it: an empty file is empty, else the bytes it starts with.
    if (header.magic.empty()) {
      error = "not a DYR file (it is empty)";
      return false;
    }
    error = "not a DYR file (it starts with \"";
    for (unsigned char c : header.magic) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        error += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        error += hex;
      }
    }
    error += std::string("\", not ") + dyr::MAGIC_DYR05 + " or " + dyr::MAGIC_DYR06 + ")";
    return false;
  }
  if (file.size() < static_cast<size_t>(HEADER_BYTES)) {
    error = "the header is cut short (" + std::to_string(file.size()) + " of " +
            std::to_string(HEADER_BYTES) + " bytes)";
    return false;
  }
  const auto word = [&](size_t offset) {
    return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8);
  };
  header.fixed_timing =
      std::memcmp(&file[dyr::MARK_OFFSET], dyr::FIXED_TIMING_MARK.data(), dyr::MARK_BYTES) == 0;
  header.width = static_cast<int16_t>(word(dyr::WIDTH_OFFSET));
  header.height = word(dyr::HEIGHT_OFFSET);
  header.frame_count = file[dyr::FRAME_COUNT_OFFSET];
  return true;
}

Session::Session() = default;
Session::~Session() = default;

bool Session::open(const std::string& path, const TimingOptions& timing, std::string& error,
                   bool draw, int stall_limit_ms) {
  if (!read_file(path, bytes_, header_, error, stall_limit_ms)) return false;
  return opened(path, timing, error, draw);
}

bool Session::open_memory(std::vector<uint8_t> bytes, const std::string& name,
                          const TimingOptions& timing, std::string& error, bool draw) {
  if (!read_memory(std::move(bytes), bytes_, header_, error)) return false;
  return opened(name, timing, error, draw);
}

bool Session::open_descriptor(int fd, const std::string& name, const TimingOptions& timing,
                              std::string& error, bool draw) {
  // A regular file gets an open file of its own (its own position), so
  // that this session's stream and any other reader of fd never move each
  // other's place; a pipe or a FIFO is read whole through a duplicate.
  int own = -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (own < 0) own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  bytes_.errno_ = 0;
  if (own < 0) {
    bytes_.errno_ = errno;
    error = std::string("cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  if (!read_descriptor(own, bytes_, header_, error)) return false;
  return opened(name, timing, error, draw);
}

bool Session::opened(const std::string& path, const TimingOptions& timing, std::string& error,
                     bool draw) {
  path_ = path;
  timing_ = timing;
  draw_ = draw;
  return start(error);
}

bool Session::start(std::string& error) {
  const std::string& path = path_;
  const TimingOptions& timing = timing_;
  pc98::Config config;
  config.kind = pc98::MachineKind::standard;
  config.clock = pc98::ClockKind::virtual_;
  pb_.reset();  // the machine of an earlier start goes first
  pb_ = std::make_unique<dyr::Playback>(config);
  dyr::Playback& pb = *pb_;
  dos::console_set_mode(pb.dos, dos::ConsoleMode::off);
  dos::set_exit_hook(pb.dos, throw_exit);

  dyr::start_display(pb);
  capture_ = std::make_unique<Capture>();
  capture_->forward = pb.display.slots;
  pb.display.layer = capture_.get();
  dyr::install_census(pb);
  pb.census.draw = draw_;
  pb.display.slots.set_palette_entry = capture_palette;
  pb.display.slots.start_frame_timer = capture_timer;

  pb.options.slow_play = timing.slow_play;
  pb.options.no_wait = timing.no_wait;
  pb.options.speed_divisor = timing.speed_divisor;
  // The file is opened once: the byte source reads a regular file through a
  // descriptor of its own, and a pipe or a FIFO from the bytes read already.
  pb.animation_path = path;
  if (bytes_.in_memory()) {
    pb.source.file =
        dos::stream_open_memory(pb.dos, bytes_.memory().data(), bytes_.memory().size());
  } else {
    pb.source.file = dos::stream_open_descriptor(pb.dos, bytes_.descriptor_for_stream());
    if (pb.source.file == nullptr) {
      error = std::string("cannot be read (") + std::strerror(errno) + ")";
      return false;
    }
  }
  pb.source.storage_mode = dyr::STORE_FILE;
  if (!dyr::read_header(pb)) {
    error = "the player refuses its header";
    return false;
  }
  timing_cancelled_ =
      header_.fixed_timing && (timing.slow_play || timing.no_wait || timing.speed_divisor != 1);
  dyr::set_delay_multiplier(pb);

  // The player's own placement, with the picture at the top left as it is
  // without /X and /Y: messages go just below the picture.
  dyr::place_picture(pb);
  dyr::place_message(pb);
  const uint32_t width_bytes = dyr::width_in_bytes(pb.header.picture_width_bytes);

  pb.census.columns = std::max(dyr::covered_bytes(header_.width), width_bytes);
  pb.census.lines = header_.height;
  index_ = 0;
  return true;
}

bool Session::survey(PassSurvey& survey, std::string& error) {
  survey = PassSurvey{};
  pb_->census.draw = false;
  const uint32_t pass = header_.frame_count > 1 ? header_.frame_count : 1;
  survey.complete = true;
  for (uint32_t n = 1; n <= pass; ++n) {
    if (!more()) {
      survey.complete = false;
      break;
    }
    const RecordInfo info = next(n == 1 ? RecordRole::first : RecordRole::frame);
    if (info.cut) {
      survey.complete = false;
      break;
    }
    if (n > 1 && info.type == RECORD_TEXT) survey.text = true;
  }
  survey.loop_back = survey.complete && more();
  if (survey.loop_back) {
    const RecordInfo info = next(RecordRole::loop_back);
    survey.loop_back_text = !info.cut && info.type == RECORD_TEXT;
  }
  return start(error);
}

bool Session::more() const {
  return stream_position(*pb_) < bytes_.size();
}

uint32_t Session::remaining() const {
  const uint32_t at = stream_position(*pb_);
  return at < bytes_.size() ? static_cast<uint32_t>(bytes_.size() - at) : 0;
}

RecordInfo Session::next(RecordRole role) {
  dyr::Playback& pb = *pb_;
  Capture& capture = *capture_;
  RecordInfo info;
  info.index = ++index_;
  info.role = role;
  info.offset = stream_position(pb);
  info.delay = dyr::read_word(pb);
  info.type = static_cast<uint8_t>(dyr::read_byte(pb));
  begin_calls(pb);
  capture.timer_ticks = 0;
  if (dyr::end_of_stream(pb)) {
    info.cut = true;
    info.payload_bytes = 0;
    return info;
  }

  if (role == RecordRole::first) {
    dyr::set_census_watch(pb, false);
    dyr::clear_picture_area(pb);
    begin_calls(pb);
    dyr::set_census_watch(pb, true);
    dyr::draw_full_picture(pb);
  } else {
    dyr::set_census_watch(pb, true);
    dyr::arm_frame_timer(pb, info.delay);
    const bool loop_back = role == RecordRole::loop_back;
    // A pause is answered with the key a viewer presses to go on, so that its
    // prompt is erased from the text screen that the tool's pictures show, as
    // in playback (the keyboard has no other source here, and a read from it
    // would answer ESC, leaving the prompt). No answer ends the tool: the
    // dispatch only reports a quit key.
    if (info.type == RECORD_PAUSE && !loop_back) pb.machine.keyboard().push(CONTINUE_KEY);
    dyr::decode_record(pb, info.type, loop_back);
  }
  // The first frame's timer starts once its picture is drawn.
  if (role == RecordRole::first) dyr::arm_frame_timer(pb, info.delay);
  dyr::set_census_watch(pb, false);

  info.calls = take_calls(pb);
  info.timer_ticks = capture.timer_ticks;
  info.cut = dyr::end_of_stream(pb);
  const uint32_t end = info.cut ? static_cast<uint32_t>(bytes_.size()) : stream_position(pb);
  info.payload_bytes = end > info.offset + 3 ? end - info.offset - 3 : 0;
  return info;
}

}  // namespace dyr::lib
