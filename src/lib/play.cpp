// dyr::play: the whole program on a playback of its own, as dyrload plays
// headless on the virtual clock, with what its dumps and trace would hold.
#include <cstdlib>
#include <sstream>

#include "dos/dos.h"
#include "dyr/dyr.hpp"
#include "host/dumps.h"
#include "host/render.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/timer.h"
#include "pc98/trace.h"
#include "player/driver.h"
#include "state/records.h"

namespace dyr {

namespace {

pc98::MachineKind kind_of(Machine m) {
  switch (m) {
    case Machine::standard:
      return pc98::MachineKind::standard;
    case Machine::standard_f8f0:
      return pc98::MachineKind::standard_f8f0;
    case Machine::hires:
      return pc98::MachineKind::hires;
    case Machine::other:
      break;
  }
  return pc98::MachineKind::other;
}

// The counts the frame timer was started with, from the trace: the timer
// BIOS (int 1Ch, AH = 02h) takes it in CX; the high-resolution service
// (int 97h) in the last word of its parameter block.
std::vector<uint16_t> timer_counts(const std::string& trace) {
  std::vector<uint16_t> out;
  std::istringstream lines(trace);
  std::string line;
  bool hires_block = false;
  while (std::getline(lines, line)) {
    const size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    const std::string event = line.substr(sp + 1);
    if (event.rfind("int 1C AX=02", 0) == 0) {
      if (const size_t cx = event.find("CX="); cx != std::string::npos)
        out.push_back(static_cast<uint16_t>(std::strtoul(event.c_str() + cx + 3, nullptr, 16)));
      hires_block = false;
    } else if (event.rfind("int 97 ", 0) == 0) {
      hires_block = true;
    } else if (hires_block && event.rfind("block ", 0) == 0) {
      std::istringstream bytes(event.substr(6));
      std::vector<unsigned> b;
      std::string h;
      while (bytes >> h) b.push_back(static_cast<unsigned>(std::strtoul(h.c_str(), nullptr, 16)));
      if (b.size() == 10) out.push_back(static_cast<uint16_t>(b[8] | b[9] << 8));
      hires_block = false;
    } else {
      hires_block = false;
    }
  }
  return out;
}

}  // namespace

PlayResult play(const std::string& path, const PlayOptions& options) {
  pc98::Config config;
  config.kind = kind_of(options.machine);
  config.clock = pc98::ClockKind::virtual_;
  if (options.far_memory_bytes) config.far_memory_bytes = *options.far_memory_bytes;
  config.ems_pages = options.ems_pages;
  std::vector<pc98::ScriptKey> keys;
  std::string error;
  if (!options.keys.empty() && !pc98::parse_key_script(options.keys, keys, error))
    throw Error(Error::Fault::argument, "", "invalid key script: " + error);

  auto pb = std::make_unique<Playback>(config);
  pc98::Machine& machine = pb->machine;
  // The console's bytes stay on the text screen: a library never writes to
  // the program's standard output.
  dos::console_set_mode(pb->dos, dos::ConsoleMode::off);
  dos::set_warnings_quiet(pb->dos, true);
  dos::set_exit_hook(pb->dos, [](int status) { throw dos::ProcessExit{status}; });
  machine.trace().capture(true);
  machine.keyboard().set_script(std::move(keys));

  std::vector<std::string> args;
  args.push_back("dyrload");
  args.push_back(path);
  args.insert(args.end(), options.dos_options.begin(), options.dos_options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  PlayResult result;
  try {
    result.exit_status = run_playback(*pb, static_cast<int16_t>(args.size()), argv.data());
  } catch (const dos::ProcessExit& e) {
    result.exit_status = e.status;
  }
  machine.trace().exit(result.exit_status);
  result.state_dump = host::state_dump(machine);
  host::render_monitor(machine, result.screen, true);
  const std::string trace = machine.trace().captured();
  result.timer_counts = timer_counts(trace);
  if (options.trace) result.trace = trace;
  result.clock_ms = machine.timer().now_ms();
  return result;
}

}  // namespace dyr
