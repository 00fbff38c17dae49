// Fuzz target: any bytes as an animation file, played from start-up to the
// end on the virtual clock, from far memory, EMS or the file. Playback must end (the
// stream's end stops it) and never touch memory it does not own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "player/driver.h"
#include "scratch.h"
#include "state/records.h"

namespace {

// The playback of this program, made anew by power_playback.
std::unique_ptr<dyr::Playback> the_playback;
dyr::Playback& pb() {
  return *the_playback;
}
void power_playback(const pc98::Config& config) {
  the_playback.reset();
  the_playback = std::make_unique<dyr::Playback>(config);
}

constexpr size_t STORAGE_CHOICE_AT = 9;

void play_once(const uint8_t* data, size_t size, uint32_t far_memory, uint16_t ems_pages,
               pc98::MachineKind kind) {
  const std::string path = fuzzscratch::write("F.DYR", data, size);

  pc98::Config config;
  config.kind = kind;
  config.clock = pc98::ClockKind::virtual_;
  config.far_memory_bytes = far_memory;
  config.ems_pages = ems_pages;
  power_playback(config);
  dos::console_set_mode(pb().dos, dos::ConsoleMode::off);
  dos::set_exit_hook(pb().dos, [](int status) { throw dos::ProcessExit{status}; });
  // No key source: a pause or a frame-step wait reads ESC and quits.
  pb().machine.keyboard().attach_stdin(-1);

  std::string name = path;
  std::vector<char*> argv = {const_cast<char*>("dyrload"), name.data(), nullptr};
  try {
    dyr::run_playback(pb(), 2, argv.data());
  } catch (const dos::ProcessExit&) {
  }
  dos::set_exit_hook(pb().dos, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header's first ignored byte (which the player skips) picks the
  // storage, so that each run plays once and the fuzzer reaches all three.
  switch (size > STORAGE_CHOICE_AT ? data[STORAGE_CHOICE_AT] % 3 : 0) {
    case 0:  // far memory
      play_once(data, size, pc98::DEFAULT_FAR_MEMORY, 256, pc98::MachineKind::standard);
      break;
    case 1:  // EMS
      play_once(data, size, 0, 256, pc98::MachineKind::hires);
      break;
    default:  // the file
      play_once(data, size, 0, 0, pc98::MachineKind::standard);
      break;
  }
  return 0;
}
