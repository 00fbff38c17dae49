// What the display and host tests share: a freshly powered machine of a given
// kind with its trace captured, and the trace as events without their times.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "display/backend.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "pc98/trace.h"
#include "state/records.h"
#include "support/playback.h"

namespace dyr_test {

// Where take_trace_events left off in the captured trace.
inline size_t& trace_mark() {
  static size_t mark = 0;
  return mark;
}

inline pc98::Config machine_config(pc98::MachineKind kind,
                                   pc98::ClockKind clock = pc98::ClockKind::virtual_) {
  pc98::Config config;
  config.kind = kind;
  config.clock = clock;
  return config;
}

// Powers the machine on, resets every DOS and player state and captures the
// trace; the console writes to the text screen only.
inline void fresh_machine(const pc98::Config& config) {
  dyrtest::power_on(config);
  dos::console_set_mode(dyrtest::dos(), dos::ConsoleMode::off);
  dyrtest::pb().machine.trace().capture(true);
  trace_mark() = 0;
}

// Powers on and runs the start-up dispatch of that kind.
inline void started_machine(pc98::MachineKind kind,
                            pc98::ClockKind clock = pc98::ClockKind::virtual_) {
  fresh_machine(machine_config(kind, clock));
  dyr::start_display(dyrtest::pb());
}

inline std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Trace text as events: one a line, without the clock, in capitals.
inline std::vector<std::string> events_of(const std::string& text) {
  std::vector<std::string> events;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    events.push_back(upper(space == std::string::npos ? line : line.substr(space + 1)));
  }
  return events;
}

// Every event captured since power-on.
inline std::vector<std::string> trace_events() {
  return events_of(dyrtest::pb().machine.trace().captured());
}

// The events captured since the last call.
inline std::vector<std::string> take_trace_events() {
  const std::string all = dyrtest::pb().machine.trace().captured();
  const size_t from = std::min(trace_mark(), all.size());
  trace_mark() = all.size();
  return events_of(all.substr(from));
}

// The clock of each captured line whose event starts with prefix.
inline std::vector<uint64_t> trace_times(const std::string& prefix) {
  std::vector<uint64_t> times;
  std::istringstream in(dyrtest::pb().machine.trace().captured());
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos && upper(line.substr(space + 1)).rfind(upper(prefix), 0) == 0) {
      times.push_back(std::stoull(line.substr(0, space)));
    }
  }
  return times;
}

inline std::string hex4(uint16_t v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", v);
  return buffer;
}

inline std::string hex2(uint8_t v) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02X", v);
  return buffer;
}

// The trace event of a software interrupt with these input registers.
inline std::string int_event(uint8_t n, const pc98::Regs& r) {
  return "INT " + hex2(n) + " AX=" + hex4(r.ax) + " BX=" + hex4(r.bx) + " CX=" + hex4(r.cx) +
         " DX=" + hex4(r.dx) + " SI=" + hex4(r.si) + " DI=" + hex4(r.di) + " DS=" + hex4(r.ds) +
         " ES=" + hex4(r.es);
}

inline const char* kind_name(pc98::MachineKind kind) {
  switch (kind) {
    case pc98::MachineKind::standard:
      return "standard";
    case pc98::MachineKind::standard_f8f0:
      return "standard_f8f0";
    case pc98::MachineKind::hires:
      return "hires";
    case pc98::MachineKind::other:
      return "other";
  }
  return "?";
}

}  // namespace dyr_test
