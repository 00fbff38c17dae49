/*
 * Stands in for the display in tests: the four slot procedures append their calls to one
 * process-wide recording, and pixel and palette calls also change its own planes and palette.
 * install_recording_backend empties that recording and points the current playback's slots at the
 * procedures, so it is needed again after a new power_on. The rest makes numbered files in a
 * scratch folder, feeds one to the byte source, and redirects a descriptor into another to read
 * back what was written.
 */
#include "support/recording_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "anim/byte_source.h"
#include "dos/dos.h"
#include "support/playback.h"

namespace dyrtest {

namespace {

Recording the_recording;

void record_put(dyr::Playback&, uint16_t plane, uint16_t offset, uint8_t value) {
  the_recording.calls.push_back(put_call(plane, offset, value));
  // The call above keeps the plane number as given, while the byte goes by its low two bits: plane
  // 5 is recorded as 5 but stored in plane 1.
  the_recording.planes[plane & 3][offset] = value;
}

void record_xor(dyr::Playback&, uint16_t plane, uint16_t offset, uint8_t value) {
  the_recording.calls.push_back(xor_call(plane, offset, value));
  the_recording.planes[plane & 3][offset] ^= value;
}

void record_palette(dyr::Playback&, uint16_t index, dyr::ColourRecord colour) {
  the_recording.calls.push_back(palette_call(index, colour.red, colour.green, colour.blue));
  the_recording.palette[index & 15] = colour;
}

void record_timer(dyr::Playback& pb, uint16_t count) {
  BackendCall call = timer_call(count);
  // Read before complete_timer below can set the flag, so a test can tell whether the caller
  // cleared it before the start.
  call.frame_done_at_start = pb.frame_done.load();
  the_recording.calls.push_back(call);
  if (the_recording.timers_run_out_at_once) complete_timer();
}

}  // namespace

BackendCall put_call(uint16_t plane, uint16_t offset, uint8_t value) {
  BackendCall c;
  c.kind = BackendCall::put;
  c.plane = plane;
  c.offset = offset;
  c.value = value;
  return c;
}

BackendCall xor_call(uint16_t plane, uint16_t offset, uint8_t value) {
  BackendCall c = put_call(plane, offset, value);
  c.kind = BackendCall::xor_;
  return c;
}

BackendCall palette_call(uint16_t index, uint8_t red, uint8_t green, uint8_t blue) {
  BackendCall c;
  c.kind = BackendCall::palette;
  c.plane = index;
  c.colour = dyr::ColourRecord{red, green, blue};
  return c;
}

BackendCall timer_call(uint16_t count) {
  BackendCall c;
  c.kind = BackendCall::timer;
  c.count = count;
  return c;
}

std::vector<BackendCall> Recording::of_kind(BackendCall::Kind kind) const {
  std::vector<BackendCall> out;
  for (const BackendCall& c : calls)
    if (c.kind == kind) out.push_back(c);
  return out;
}

Recording& recording() {
  return the_recording;
}

void install_recording_backend(uint8_t machine_kind) {
  the_recording.calls.clear();
  for (auto& plane : the_recording.planes) plane.fill(0);
  the_recording.palette.fill(dyr::ColourRecord{});
  the_recording.timers_run_out_at_once = true;
  dyr::DisplayState& display = pb().display;
  display.machine_kind = machine_kind;
  display.slots.put_plane_byte = record_put;
  display.slots.xor_plane_byte = record_xor;
  display.slots.set_palette_entry = record_palette;
  display.slots.start_frame_timer = record_timer;
  display.plane_slots = dyr::PlaneSlots::other;
}

void complete_timer() {
  dyr::set_frame_done(pb());
}

namespace {

// This process's scratch folder: made on first use under the temporary folder
// (TMPDIR when set), with a name no other process can hold, and removed with
// everything in it when the process that made it ends (not when a child
// forked from it does).
class ScratchFolder {
 public:
  const std::filesystem::path& path() {
    if (path_.empty()) {
      std::string name = (std::filesystem::temp_directory_path() / "dyr_tests_XXXXXX").string();
      if (!::mkdtemp(name.data())) {
        std::perror(("cannot make a scratch folder " + name).c_str());
        std::abort();
      }
      path_ = name;
      owner_ = ::getpid();
    }
    return path_;
  }
  ~ScratchFolder() {
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_;
  pid_t owner_ = 0;
};

ScratchFolder scratch;

}  // namespace

std::string scratch_folder() {
  return scratch.path().string();
}

std::string fixture_path(const std::string& name) {
  return (scratch.path() / name).string();
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector may have a null data(), so fwrite is skipped for it. The file is closed even
  // after a short write, and a failed close, where buffered bytes may be lost, also gives false.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void feed_stream(const std::vector<uint8_t>& bytes) {
  // The number gives each call its own file, so a stream still open on an earlier one is not
  // truncated.
  static int serial = 0;
  const std::string path = fixture_path("stream_" + std::to_string(serial++) + ".bin");
  write_file(path, bytes);
  dyr::ByteSource& source = pb().source;
  if (source.file) dos::stream_close(dos(), source.file);
  source.storage_mode = dyr::STORE_FILE;
  source.file = dos::stream_open_rb(dos(), path.c_str());
  source.ended = false;
}

ConsoleCapture::ConsoleCapture(int fd) : fd_(fd) {
  static int serial = 0;
  path_ = fixture_path("console_" + std::to_string(serial++) + ".out");
  if (fd_ == STDOUT_FILENO) dos::console_set_mode(dos(), dos::ConsoleMode::raw);
  // Flushed before the switch, so that text buffered earlier goes to the old target and not into
  // the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  file_fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  saved_fd_ = ::dup(fd_);
  ::dup2(file_fd_, fd_);
}

ConsoleCapture::~ConsoleCapture() {
  take();
}

std::string ConsoleCapture::take() {
  // saved_fd_ doubles as the sign of an active capture: the first take() leaves it at -1, so a
  // second call, or the destructor's, returns an empty string and touches nothing.
  if (saved_fd_ < 0) return {};
  // Flushed while fd_ still points at the file, or the last buffered text would miss the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_fd_, fd_);
  ::close(saved_fd_);
  saved_fd_ = -1;
  // The rewind is needed because dup2 made both descriptors share one offset, which the captured
  // writes moved forward.
  std::string out;
  ::lseek(file_fd_, 0, SEEK_SET);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(file_fd_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(file_fd_);
  file_fd_ = -1;
  std::filesystem::remove(path_);
  return out;
}

}  // namespace dyrtest
