#include "dyrtool/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "anim/byte_source.h"
#include "anim/header.h"
#include "decode/picture.h"
#include "decode/record.h"
#include "display/backend.h"
#include "display/census.h"
#include "dos/dos.h"
#include "dyrtool/input_name.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "player/driver.h"
#include "player/pacing.h"
#include "player/state.h"
#include "state/records.h"

namespace dyrtool {

namespace {

// The key a viewer presses to go on at a pause.
constexpr uint8_t CONTINUE_KEY = ' ';

// The capturing layer between the decoders and the standard back end: the
// census in the plane slots (which counts, checks and draws, or only counts),
// the palette and timer slots here.
struct Capture {
  dyr::OperationSlots forward;
  bool palette = false;  // set_palette_entry was called in this record
  uint16_t timer_ticks = 0;
};
Capture capture;

// A new record's calls start.
void begin_calls() {
  dyr::reset_census_counts();
  capture.palette = false;
}

RecordCalls take_calls() {
  RecordCalls calls;
  calls.plane_writes = dyr::census.writes;
  calls.planes = dyr::census.planes;
  calls.palette = capture.palette;
  calls.outside = dyr::census.outside;
  calls.first_outside = dyr::census.first_outside;
  return calls;
}

void capture_palette(uint16_t index, dyr::ColourRecord colour) {
  capture.palette = true;
  capture.forward.set_palette_entry(index, colour);
}
void capture_timer(uint16_t count) {
  capture.timer_ticks = count;
  dyr::frame_done.store(1);
}

[[noreturn]] void throw_exit(int status) {
  throw dos::ProcessExit{status};
}

uint32_t stream_position() {
  return static_cast<uint32_t>(dos::stream_tell(dyr::source.file));
}

// Reads up to n more bytes onto the end of bytes; false, with errno, on a
// read error.
bool read_more(int fd, std::vector<uint8_t>& bytes, size_t n) {
  const size_t start = bytes.size();
  bytes.resize(start + n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, bytes.data() + start + got, n - got);
    if (r < 0 && errno == EINTR) continue;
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

bool read_file(const std::string& path, FileBytes& file, HeaderInfo& header, std::string& error) {
  file.clear();
  std::vector<uint8_t>& bytes = file.memory_;
  Descriptor in{open_named_input(path, true)};
  if (in.fd < 0) {
    error = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  if (::fstat(in.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "a folder, not a DYR file";
    return false;
  }
  const auto read_failed = [&] {
    error = std::string("cannot be read (") + std::strerror(errno) + ")";
    file.clear();
    return false;
  };
  // The header first: a file that is no DYR file is refused after its first
  // bytes, whatever follows them.
  if (!read_more(in.fd, bytes, HEADER_BYTES)) return read_failed();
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
    if (bytes.capacity() == before)
      bytes.reserve(
          static_cast<size_t>(std::min(limit + 1, before + std::max(before, CHUNK_BYTES))));
    const auto n = static_cast<size_t>(std::min<uint64_t>(room, bytes.capacity() - before));
    if (!read_more(in.fd, bytes, n)) return read_failed();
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

Session::~Session() {
  if (open_) {
    dos::set_exit_hook(nullptr);
    dos::reset();
  }
}

bool Session::open(const std::string& path, const TimingOptions& timing, std::string& error,
                   bool draw) {
  if (!read_file(path, bytes_, header_, error)) return false;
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
  pc98::power_on(config);
  dos::reset();
  dyr::reset_state();
  dos::console_set_mode(dos::ConsoleMode::off);
  dos::set_exit_hook(throw_exit);
  open_ = true;

  dyr::start_display();
  capture = Capture{};
  capture.forward = dyr::display.slots;
  dyr::install_census();
  dyr::census.draw = draw_;
  dyr::display.slots.set_palette_entry = capture_palette;
  dyr::display.slots.start_frame_timer = capture_timer;

  dyr::options.slow_play = timing.slow_play;
  dyr::options.no_wait = timing.no_wait;
  dyr::options.speed_divisor = timing.speed_divisor;
  // The file is opened once: the byte source reads a regular file through a
  // descriptor of its own, and a pipe or a FIFO from the bytes read already.
  dyr::animation_path = path;
  if (bytes_.in_memory()) {
    dyr::source.file = dos::stream_open_memory(bytes_.memory().data(), bytes_.memory().size());
  } else {
    dyr::source.file = dos::stream_open_descriptor(bytes_.descriptor_for_stream());
    if (dyr::source.file == nullptr) {
      error = std::string("cannot be read (") + std::strerror(errno) + ")";
      return false;
    }
  }
  dyr::source.storage_mode = dyr::STORE_FILE;
  if (!dyr::read_header()) {
    error = "the player refuses its header";
    return false;
  }
  timing_cancelled_ =
      header_.fixed_timing && (timing.slow_play || timing.no_wait || timing.speed_divisor != 1);
  dyr::set_delay_multiplier();

  // The player's own placement, with the picture at the top left as it is
  // without /X and /Y: messages go just below the picture.
  dyr::place_picture();
  dyr::place_message();
  const uint32_t width_bytes = dyr::width_in_bytes(dyr::header.picture_width_bytes);

  dyr::census.columns = std::max(dyr::covered_bytes(header_.width), width_bytes);
  dyr::census.lines = header_.height;
  index_ = 0;
  return true;
}

bool Session::survey(PassSurvey& survey, std::string& error) {
  survey = PassSurvey{};
  dyr::census.draw = false;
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
  dos::set_exit_hook(nullptr);
  dos::reset();
  open_ = false;
  return start(error);
}

bool Session::more() const {
  return stream_position() < bytes_.size();
}

uint32_t Session::remaining() const {
  const uint32_t at = stream_position();
  return at < bytes_.size() ? static_cast<uint32_t>(bytes_.size() - at) : 0;
}

RecordInfo Session::next(RecordRole role) {
  RecordInfo info;
  info.index = ++index_;
  info.role = role;
  info.offset = stream_position();
  info.delay = dyr::read_word();
  info.type = static_cast<uint8_t>(dyr::read_byte());
  begin_calls();
  capture.timer_ticks = 0;
  if (dyr::end_of_stream()) {
    info.cut = true;
    info.payload_bytes = 0;
    return info;
  }

  if (role == RecordRole::first) {
    dyr::set_census_watch(false);
    dyr::clear_picture_area();
    begin_calls();
    dyr::set_census_watch(true);
    dyr::draw_full_picture();
  } else {
    dyr::set_census_watch(true);
    dyr::arm_frame_timer(info.delay);
    const bool loop_back = role == RecordRole::loop_back;
    // A pause is answered with the key a viewer presses to go on, so that its
    // prompt is erased from the text screen that the tool's pictures show, as
    // in playback (the keyboard has no other source here, and a read from it
    // would answer ESC, leaving the prompt). No answer ends the tool: the
    // dispatch only reports a quit key.
    if (info.type == RECORD_PAUSE && !loop_back) pc98::machine().keyboard().push(CONTINUE_KEY);
    dyr::decode_record(info.type, loop_back);
  }
  // The first frame's timer starts once its picture is drawn.
  if (role == RecordRole::first) dyr::arm_frame_timer(info.delay);
  dyr::set_census_watch(false);

  info.calls = take_calls();
  info.timer_ticks = capture.timer_ticks;
  info.cut = dyr::end_of_stream();
  const uint32_t end = info.cut ? static_cast<uint32_t>(bytes_.size()) : stream_position();
  info.payload_bytes = end > info.offset + 3 ? end - info.offset - 3 : 0;
  return info;
}

}  // namespace dyrtool
