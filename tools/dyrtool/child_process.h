// Programs the tool runs (ffmpeg, ffprobe): started with posix_spawn, no
// shell, the arguments as they are, standard input from /dev/null. While one
// runs, a signal that ends the tool is passed on to it and it is waited for
// (dyr::pass_signals_to_child), so that it never outlives the tool.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dyrtool {

class ChildProcess {
 public:
  // What becomes of the child's standard output or error.
  enum class Stream : uint8_t { inherit, pipe, discard };

  ChildProcess() = default;
  ~ChildProcess();  // a child still running is stopped and waited for
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False, with the reason, when the program cannot be run. With input,
  // its standard input is fed by write() until close_input() (else it reads
  // /dev/null).
  bool start(const std::vector<std::string>& args, Stream out, Stream err, std::string& error,
             bool input = false);

  // Writes n bytes to its standard input; false when it no longer reads it
  // (it has ended, say), without a SIGPIPE.
  bool write(const uint8_t* bytes, size_t n);
  // Its standard input reaches its end.
  void close_input();

  // Reads exactly n bytes of its standard output; false at its end.
  bool read_exactly(uint8_t* into, size_t n);
  // The rest of its standard output and of its standard error (those that
  // are pipes), read together so that neither fills while the other is read.
  void read_all(std::string& out, std::string& err);

  // Waits for its end (with stop, tells it to end first). Its exit status,
  // or -1 when a signal ended it.
  int finish(bool stop);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// ffmpeg's name for a local file: never read as a protocol or a device, so a
// name with a colon in it is a file like any other.
std::string ffmpeg_local_file(const std::string& path);

}  // namespace dyrtool
