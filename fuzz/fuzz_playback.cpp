// Fuzz target: any bytes as an animation file, played from start-up to the
// end on the virtual clock in every storage mode. Playback must end (the
// stream's end stops it) and never touch memory it does not own.
//
// Built with clang's libFuzzer when DYR_FUZZ is on; otherwise the same entry
// runs over the files named on the command line (a replay driver).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "player/driver.h"
#include "player/state.h"

namespace {

std::string scratch_file() {
  static std::string path;
  if (path.empty()) {
    char dir[] = "/tmp/dyr-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    path = std::string(dir) + "/F.DYR";
  }
  return path;
}

void play_once(const uint8_t* data, size_t size, uint32_t far_memory, uint16_t ems_pages,
               pc98::MachineKind kind) {
  const std::string path = scratch_file();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  pc98::Config config;
  config.kind = kind;
  config.clock = pc98::ClockKind::virtual_;
  config.far_memory_bytes = far_memory;
  config.ems_pages = ems_pages;
  pc98::power_on(config);
  dos::reset();
  dyr::reset_state();
  dos::console_set_mode(dos::ConsoleMode::off);
  dos::set_exit_hook([](int status) { throw dos::ProcessExit{status}; });
  // No key source: a pause or a frame-step wait reads ESC and quits.
  pc98::machine().keyboard().attach_stdin(-1);

  std::string name = path;
  std::vector<char*> argv = {const_cast<char*>("dyrload"), name.data(), nullptr};
  try {
    dyr::run_playback(2, argv.data());
  } catch (const dos::ProcessExit&) {
  }
  dos::set_exit_hook(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  play_once(data, size, pc98::DEFAULT_FAR_MEMORY, 256, pc98::MachineKind::standard);  // far memory
  play_once(data, size, 0, 256, pc98::MachineKind::hires);                            // EMS
  play_once(data, size, 0, 0, pc98::MachineKind::standard);                           // the file
  return 0;
}

#ifndef DYR_LIBFUZZER
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::FILE* f = std::fopen(argv[i], "rb");
    if (!f) {
      std::fprintf(stderr, "fuzz_playback: cannot open %s\n", argv[i]);
      return 2;
    }
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  return 0;
}
#endif
