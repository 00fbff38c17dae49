// What the machine's tests share: a machine powered on afresh with its trace
// captured, the trace as events without their clock, and a service call with
// its parameter block.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pc98/machine.h"
#include "pc98/trace.h"
#include "support/playback.h"

namespace pc98::testing_support {

inline Config config_of(MachineKind kind, ClockKind clock = ClockKind::virtual_,
                        uint16_t ems_pages = 256) {
  Config config;
  config.kind = kind;
  config.clock = clock;
  config.ems_pages = ems_pages;
  return config;
}

inline Machine& fresh(const Config& config) {
  dyrtest::power_on(config);
  dyrtest::machine().trace().capture(true);
  return dyrtest::machine();
}

// The captured lines, each without its clock.
inline std::vector<std::string> events() {
  std::vector<std::string> out;
  std::istringstream in(dyrtest::machine().trace().captured());
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    out.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return out;
}

// Forgets what has been captured so far.
inline void clear_events() {
  dyrtest::machine().trace().capture(true);
}

// A service's parameter block, put at DS:DI of the call block_call makes.
constexpr uint16_t BLOCK_SEG = layout::STACK_SEG;
constexpr uint16_t BLOCK_OFF = 0xFF00;

inline void put_block(const std::vector<uint8_t>& bytes) {
  dyrtest::machine().write_block(FarPtr{BLOCK_SEG, BLOCK_OFF}, bytes.data(), bytes.size());
}

inline Regs block_call(uint8_t ah) {
  Regs r{};
  r.set_ah(ah);
  r.ds = BLOCK_SEG;
  r.di = BLOCK_OFF;
  return r;
}

}  // namespace pc98::testing_support
