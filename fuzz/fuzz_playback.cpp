// Fuzz target: any bytes as an animation file, played from start-up to the
// end on the virtual clock from far memory, from EMS on the high-resolution
// machine, and from the file, each in a playback of its own. Playback must
// end (the stream's end stops it), never touch memory it does not own, and
// end the same way in all three: the same status and the same planes and
// palette (the state dump maps the high-resolution machine's back).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/dumps.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "player/driver.h"
#include "scratch.h"
#include "state/records.h"

namespace {

struct Ending {
  int status = -1;
  std::vector<uint8_t> state;
};

Ending play_once(const std::string& path, uint32_t far_memory, uint16_t ems_pages,
                 pc98::MachineKind kind) {
  pc98::Config config;
  config.kind = kind;
  config.clock = pc98::ClockKind::virtual_;
  config.far_memory_bytes = far_memory;
  config.ems_pages = ems_pages;
  dyr::Playback pb(config);
  dos::console_set_mode(pb.dos, dos::ConsoleMode::off);
  dos::set_exit_hook(pb.dos, [](int status) { throw dos::ProcessExit{status}; });
  // No key source: a pause or a frame-step wait reads ESC and quits.
  pb.machine.keyboard().attach_stdin(-1);

  std::string name = path;
  std::vector<char*> argv = {const_cast<char*>("dyrload"), name.data(), nullptr};
  Ending e;
  try {
    e.status = dyr::run_playback(pb, 2, argv.data());
  } catch (const dos::ProcessExit& exit) {
    e.status = exit.status;
  }
  e.state = host::state_dump(pb.machine);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzscratch::write("F.DYR", data, size);
  const Ending far = play_once(path, pc98::DEFAULT_FAR_MEMORY, 256, pc98::MachineKind::standard);
  const Ending ems = play_once(path, 0, 256, pc98::MachineKind::hires);
  const Ending file = play_once(path, 0, 0, pc98::MachineKind::standard);
  const auto same = [&](const Ending& a, const Ending& b, const char* what) {
    if (a.status == b.status && a.state == b.state) return;
    std::fprintf(stderr, "fuzz_playback: far memory and %s end differently (status %d and %d%s)\n",
                 what, a.status, b.status, a.state == b.state ? "" : ", other planes or palette");
    std::abort();
  };
  same(far, ems, "expanded memory on the high-resolution machine");
  same(far, file, "the file");
  return 0;
}
