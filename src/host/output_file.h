// Output files written whole or not at all.
//
// An output is written to a temporary file beside it (same folder, so the
// rename cannot cross file systems) and renamed over the real name only once
// it is complete: flushed and closed without error. Until then whatever the
// name held before stays as it was; a failed or abandoned output removes its
// temporary file. A name that already exists and is not a regular file (a
// device such as /dev/null or /dev/full, a FIFO) is written directly, since
// there is nothing there to keep and renaming over it would be wrong.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output never committed is discarded
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts the output for path. False, with "PATH: cannot be written (reason)", when it cannot be
  // created (missing folder, a folder of that name, no permission).
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return started_; }
  const std::string& path() const { return path_; }

  // The file as a C stream (made on first use), or its descriptor. A
  // descriptor given away with release_fd is the taker's to close, and to
  // close without error before commit.
  std::FILE* stream();
  int fd() const { return fd_; }
  int release_fd();
  // The name being written until commit: the temporary file, or the output
  // itself when it is written directly (for a program that writes the file
  // by name).
  const std::string& write_path() const;

  // Writes all of bytes; false with "PATH: cannot be written (reason)" on a failed write.
  bool write(const void* bytes, size_t n, std::string& error);
  // Flushes and closes the file, not yet in place (for an output of many
  // files, put in place together once all are written). False, with the
  // temporary file removed, on a failure.
  bool close(std::string& error);
  // Flushes, closes and puts the file in place. On any failure the temporary
  // file is removed, the old file stays, and error says "PATH: cannot be written (reason)".
  bool commit(std::string& error);
  // Abandons the output: the temporary file is removed, the old file stays.
  void discard();

 private:
  bool fail(int err, std::string& error);
  std::string path_;       // where the output goes in the end
  std::string temporary_;  // empty when the output is written directly
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool started_ = false;
};

// Whether an output was abandoned, unfinished, because an exception (memory
// running out, say) went past it: for the program's last word on a failure
// that was caught far from the output.
bool output_abandoned_by_exception();

// Writes bytes to path as one whole output.
bool write_whole_file(const std::string& path, const void* bytes, size_t n, std::string& error);

// Whether an output could be made at path now (checked by making and
// removing its temporary file, so that nothing is left behind). An existing
// device or FIFO is only checked for write permission.
bool output_can_be_created(const std::string& path, std::string& error);

// Whether two paths name the same existing file (device and inode). A path
// that does not exist names no file.
bool same_file(const std::string& a, const std::string& b);

// The message that refuses an output that is one of the inputs, or "" when
// it is none of them.
std::string output_is_an_input(const std::string& output, const std::vector<std::string>& inputs);

// Removes every temporary file still open when the process is ended by
// SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1 or SIGUSR2, then ends with that
// signal. For programs that do not take those signals themselves.
void remove_temporaries_on_signals();

// The same from a signal handler of the program's own, which then ends the
// process: async-signal-safe (the children are passed sig).
void remove_temporaries_in_signal(int sig);

// Scratch folders (flat: files only) that the same signals empty and remove,
// until they are forgotten again; the owner removes them on its other ways
// out.
void remove_folder_on_signals(const std::string& path);
void forget_folder(const std::string& path);

// A child process that the same signals are passed on to (SIGPIPE as
// SIGTERM, since programs such as ffmpeg ignore it), waited for a moment
// (then killed) before the temporaries are removed, so that it writes
// nothing more into them and does not outlive the process; until it is
// forgotten, once it has been waited for.
void pass_signals_to_child(int pid);
void forget_child(int pid);

}  // namespace host
