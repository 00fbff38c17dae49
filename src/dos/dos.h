// The program's view of MS-DOS: the console, the buffered file stream, names
// as DOS finds them, the directory search, low-level file access, far memory
// in the simulated conventional memory, and process exit.
//
// The player calls these as it would call the C library and DOS on the real
// machine; they reach the host's files and the simulated machine underneath.
// Each machine has its own DOS layer (a Dos), which every call names: its
// console, open files, far memory and way out belong to it alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc98/machine.h"

namespace dos {

// The DOS layer of one machine. Its state is its own (dos/internal.h); the
// functions below take it first.
class Dos {
 public:
  explicit Dos(pc98::Machine& machine);
  // Closes every stream and handle still open.
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  pc98::Machine& machine() const { return machine_; }

  struct State;
  State& state() const { return *state_; }

 private:
  pc98::Machine& machine_;
  std::unique_ptr<State> state_;
};

// --- console -------------------------------------------------------------------

// How console output reaches the host's standard output. The text screen of
// the simulated machine always gets every byte.
enum class ConsoleMode : uint8_t {
  raw,       // exactly the bytes written (Shift-JIS and escape sequences unchanged)
  terminal,  // Shift-JIS as UTF-8, line by line: no cursor positions, nothing else
  off        // nothing to standard output
};

void console_set_mode(Dos& dos, ConsoleMode mode);
ConsoleMode console_mode(Dos& dos);
// While a window shows the text screen, nothing goes to standard output. The
// host either turns that on directly, or gives a flag (the player's
// playback phase) that turns it on as soon as the flag is non-zero, checked
// at every write, so that nothing of the playback reaches the terminal.
void console_set_stdout_suppressed(Dos& dos, bool suppressed);
void console_suppress_stdout_when(Dos& dos, const std::atomic<uint8_t>* flag);

// Writes bytes to the console: the text screen, and standard output by mode.
void console_write(Dos& dos, const void* bytes, size_t n);
void console_write(Dos& dos, const char* text);  // up to its zero byte
// Bytes taken from a file (the magic a version message quotes): the text
// screen and raw standard output get them as they are; in terminal mode (and
// with console_escape_file_bytes) every byte outside printable ASCII, and the
// backslash, is shown as \xNN, so that nothing of the file garbles the line.
void console_write_file_bytes(Dos& dos, const void* bytes, size_t n);
void console_escape_file_bytes(Dos& dos, bool escape);
// Before a line on standard error: when standard output is the same terminal
// and its last line is still open (the open failure ends without a line
// feed), a line feed on standard error puts the message on a line of its
// own. Standard output's bytes stay as they are.
void console_start_own_line(Dos& dos);
// printf-style, written with console_write.
void console_printf(Dos& dos, const char* format, ...) __attribute__((format(printf, 2, 3)));
void console_flush(Dos& dos);
// The first error of a write to standard output (0 when none), other than a
// closed pipe: a write to a closed standard output ends the process at once
// with status 128 + SIGPIPE, through exit_process.
int console_write_error(Dos& dos);

// Blocking key read without echo (DOS function 07h); one byte.
uint8_t console_read_key(Dos& dos);
// Whether a key is waiting (DOS function 0Bh); consumes nothing.
bool console_key_waiting(Dos& dos);

// A warning for the user on the host's standard error (never the console, so
// it neither reaches the text screen nor mixes with the console's bytes).
// Characters outside printable ASCII in the text are shown as escapes.
void warning_printf(Dos& dos, const char* format, ...) __attribute__((format(printf, 2, 3)));
// With quiet on (the host's --quiet), warnings are not written at all.
void set_warnings_quiet(Dos& dos, bool quiet);
// While the host's terminal shows the picture, warnings are kept and written
// when it is given back (hold false), so none is lost under the picture.
void warnings_hold(Dos& dos, bool hold);

// --- buffered file stream -------------------------------------------------------

// A buffered stream, as the C library's FILE with its getc macro: the bytes
// read ahead lie in the buffer from next to end, and stream_getc takes them
// from there inline; only an empty buffer calls out (to refill it). Streams
// are made and changed by the functions below only.
constexpr size_t STREAM_BUFFER_BYTES = 65536;
struct Stream {
  const uint8_t* next = nullptr;    // the next byte to hand out
  const uint8_t* end = nullptr;     // past the last byte buffered; next == end: empty
  int fd = -1;                      // -1 for a stream over bytes in memory
  const uint8_t* memory = nullptr;  // those bytes (stream_open_memory)
  size_t memory_bytes = 0;
  int64_t buffer_start = 0;  // file position of buffer[0]
  bool ended = false;        // end of file or a read error was met: sticky until a seek
  uint8_t buffer[STREAM_BUFFER_BYTES] = {};
};

// fopen(path, "rb"); nullptr when the file cannot be opened. The path is a
// DOS-style name: see resolve_name.
Stream* stream_open_rb(Dos& dos, const char* path);
// A stream over n bytes in memory, read as a file of those bytes would be
// (the bytes must outlive it): for a file that was read once already.
Stream* stream_open_memory(Dos& dos, const uint8_t* bytes, size_t n);
// A stream over a host file already open for reading, from its first byte;
// the stream owns the descriptor from then on (it is closed when the stream
// is, or here when no stream can be made of it).
Stream* stream_open_descriptor(Dos& dos, int fd);
// Reads up to n bytes; returns how many were read.
size_t stream_read(Stream* s, void* buffer, size_t n);
// 0..255, or -1 at the end of the file or on a read error, on every later call too.
int stream_getc_refill(Stream* s);  // stream_getc's path when the buffer is empty
inline int stream_getc(Stream* s) {
  if (s != nullptr && s->next != s->end) [[likely]]
    return *s->next++;
  return stream_getc_refill(s);
}
// Two bytes, the first as the low half; 0xFFFF when either is missing (the
// first stays consumed).
uint16_t stream_getw(Stream* s);
// The position of the next byte to be read (buffered bytes not yet read count
// as not read).
int32_t stream_tell(Stream* s);
// Seeks to a position from the start, dropping the buffer. False on failure.
bool stream_seek_set(Stream* s, int32_t position);
void stream_close(Dos& dos, Stream* s);
// Streams still open (tests, and the exit report).
int streams_open(Dos& dos);

// --- names ----------------------------------------------------------------------

// Maps a DOS-style name to a host path: "\" separates directories as "/"
// does, and a component that does not exist as written is looked up without
// regard to case ("anim.DYR" finds ANIM.dyr). When nothing matches, the name
// is returned as written (with "\" turned into "/"). When several entries
// match, the one spelt exactly as written wins, else the smallest name in byte
// order; a directory part only matches directories, and for the last part a
// file wins over a directory.
std::string resolve_name(const char* dos_path);

// --- directory search -----------------------------------------------------------

// Find-first for a path with a search attribute (0: normal files only, so a
// directory, hidden or system file is not found). Gives the file's size.
bool find_first(const char* path, uint8_t attribute, uint32_t& size);

// --- low-level file access ------------------------------------------------------

// Open by path, read-only, sharing mode deny-none (DOS function 3Dh, access
// byte 40h). Returns a handle, or -1.
int file_open_read_only(Dos& dos, const char* path);
// Reads up to n (at most 60000) bytes to the far address dst in simulated
// memory; returns the count read, short at the end of the file.
uint16_t file_read_far(Dos& dos, int handle, pc98::FarPtr dst, uint16_t n);
void file_close(Dos& dos, int handle);
int files_open(Dos& dos);

// --- far memory -----------------------------------------------------------------

// Free far memory: the bytes one allocation could still obtain.
uint32_t far_free_bytes(Dos& dos);
// One block of bytes (may exceed 64 KB) in simulated conventional memory.
// Returns its start as a normalised far pointer; ok is false when it cannot be had.
pc98::FarPtr far_alloc(Dos& dos, uint32_t bytes, bool& ok);
// Releases the block that starts at start.
void far_free(Dos& dos, pc98::FarPtr start);
bool far_block_allocated(Dos& dos);
// Resets the allocator to the machine's configured free figure (power-on).
void far_memory_reset(Dos& dos, uint32_t free_bytes);

// --- process exit ---------------------------------------------------------------

// Ends the process with a status, from any thread. In order: the interval
// timer is stopped (waiting for a completion that is running), the exit
// actions the host registered run (terminal restored, dumps written), the
// trace gets its exit line, output is flushed, and the process ends. A second
// caller (another thread) waits for the first one's exit.
[[noreturn]] void exit_process(Dos& dos, int status);

// The host's part of the exit (restore the terminal, write dumps, ...). The
// actions may change the status (an output that could not be written).
void set_exit_actions(Dos& dos, std::function<void(int& status)> actions);
// Whether some thread has begun to end the process (this DOS layer's exit).
bool exit_in_progress(Dos& dos);

// Tests: exit_process calls this instead of ending the process; it must not
// return (it throws ProcessExit). Pass nullptr to remove it.
struct ProcessExit {
  int status;
};
void set_exit_hook(Dos& dos, std::function<void(int status)> hook);

}  // namespace dos
