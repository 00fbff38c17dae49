/*
 * Keeps the running test's playback in one owning pointer and turns a DOS exit into a C++
 * exception.
 */
#include "support/playback.h"

#include <memory>

namespace dyrtest {

namespace {

std::unique_ptr<dyr::Playback> current;

[[noreturn]] void throw_exit(int status) {
  throw dos::ProcessExit{status};
}

}  // namespace

pc98::Config test_config(pc98::MachineKind kind, pc98::ClockKind clock) {
  pc98::Config config;
  config.kind = kind;
  config.clock = clock;
  return config;
}

dyr::Playback& power_on(const pc98::Config& config) {
  // Reset first, since assignment alone would build the new playback while the old one still
  // lived.
  current.reset();
  current = std::make_unique<dyr::Playback>(config);
  dos::set_exit_hook(current->dos, throw_exit);
  return *current;
}

dyr::Playback& pb() {
  if (!current) power_on();
  return *current;
}

void power_off() {
  current.reset();
}

}  // namespace dyrtest
