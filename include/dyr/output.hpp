// Output helpers for programs that write what the library makes: files
// written whole or not at all, and PNG files. They answer false with a
// message ("PATH: cannot be written (reason)") rather than throwing, as a
// program handles them where it writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dyr/dyr.hpp"
#include "dyr/export.hpp"

namespace dyr {

// An output written to a temporary file beside it and renamed over the real
// name only once complete; until then whatever the name held stays. A name
// that exists and is no regular file (a device, a FIFO) is written directly.
class DYR_API OutputFile {
 public:
  OutputFile();
  ~OutputFile();  // an output never committed is discarded
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;

  bool open(const std::string& path, std::string& error);
  bool is_open() const;
  const std::string& path() const;
  // The file as a C stream (made on first use), or its descriptor; a
  // descriptor given away with release_fd is the taker's to close, without
  // error, before commit.
  std::FILE* stream();
  int fd() const;
  int release_fd();
  // The name being written until commit.
  const std::string& write_path() const;
  bool write(const void* bytes, size_t n, std::string& error);
  // Flushes and closes, not yet in place.
  bool close(std::string& error);
  // Flushes, closes and puts the file in place.
  bool commit(std::string& error);
  void discard();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

DYR_API bool write_whole_file(const std::string& path, const void* bytes, size_t n,
                              std::string& error);
// Whether an output could be made at path now (nothing is left behind).
DYR_API bool output_can_be_created(const std::string& path, std::string& error);
// Whether two paths name the same existing file.
DYR_API bool same_file(const std::string& a, const std::string& b);
// The message that refuses an output that is one of the inputs, or "".
DYR_API std::string output_is_an_input(const std::string& output,
                                       const std::vector<std::string>& inputs);
// Removes every temporary file still open when SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGUSR1 or SIGUSR2 ends the process (for programs that do not take
// those signals themselves).
DYR_API void remove_temporaries_on_signals();
// The same from a signal handler of the program's own, which then ends the
// process: async-signal-safe (the children are passed sig).
DYR_API void remove_temporaries_in_signal(int sig);
// Scratch folders (flat: files only) that the same signals empty and remove,
// until they are forgotten again; the owner removes them on its other ways
// out.
DYR_API void remove_folder_on_signals(const std::string& path);
DYR_API void forget_folder(const std::string& path);
// A child process that the same signals are passed on to (SIGPIPE as
// SIGTERM, since programs such as ffmpeg ignore it), waited for a moment
// (then killed) before the temporaries are removed, so that it writes
// nothing more into them and does not outlive the process; until it is
// forgotten, once it has been waited for.
DYR_API void pass_signals_to_child(int pid);
DYR_API void forget_child(int pid);
// Whether an output was abandoned, unfinished, because an exception (memory
// running out, say) went past it: for the program's last word on a failure
// that was caught far from the output.
DYR_API bool output_abandoned_by_exception();

// A small file that an option names (a palette list, a list of text
// records), read whole up to max_bytes: a longer one, or a device or FIFO
// without end, is refused after max_bytes + 1 bytes with "PATH: longer than
// WHAT can be (more than N bytes)"; one that cannot be read with "PATH:
// cannot be opened (reason)" or "cannot be read".
DYR_API bool read_option_file(const std::string& path, size_t max_bytes, const char* what,
                              std::string& text, std::string& error);

// Text for a terminal: every control character but the line feed, DEL, the
// C1 controls in UTF-8 and every byte that is not part of a UTF-8 character
// shown as \xNN, other UTF-8 characters (a Japanese file name) as they are;
// for a message that names a file whose name may hold "\e]52;c;...\a".
DYR_API std::string printable(const std::string& text);

// PNG files: RGB, or indexed with at most 256 colours.
DYR_API bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height,
                           std::string& error);
DYR_API bool write_png_indexed(const std::string& path, const uint8_t* pixels, int width,
                               int height, const std::vector<Rgb>& palette, std::string& error);
DYR_API bool write_png_indexed(OutputFile& out, const uint8_t* pixels, int width, int height,
                               const std::vector<Rgb>& palette, std::string& error);
DYR_API bool png_indexed_bytes(const uint8_t* pixels, int width, int height,
                               const std::vector<Rgb>& palette, std::vector<uint8_t>& out,
                               std::string& error);

}  // namespace dyr
