// The machine's inside, shared by machine.cpp (memory, ports, interrupts),
// memory_map.cpp (which address and port goes to which device), bios.cpp
// (the ROM services) and the devices. Nothing outside src/pc98/ includes it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "pc98/machine.h"
#include "pc98/relaxed_byte.h"
#include "pc98/trace.h"

namespace pc98 {

// Reads a service's parameter block at DS:DI and traces it.
template <size_t N>
std::array<uint8_t, N> read_parameter_block(Machine& m, const Regs& regs) {
  std::array<uint8_t, N> block{};
  m.read_block(FarPtr{regs.ds, regs.di}, block.data(), N);
  m.trace().block(block.data(), N);
  return block;
}

// A little-endian word of a parameter block.
inline uint16_t word_at(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A region of the address space that a device answers instead of RAM.
struct MemoryRegion {
  uint32_t first = 0;  // linear addresses, both inclusive
  uint32_t last = 0;
  uint8_t (*read)(Machine& m, uint32_t linear) = nullptr;
  void (*write)(Machine& m, uint32_t linear, uint8_t value) = nullptr;
  // The plain bytes the device holds from linear on (Machine::span), with
  // how many follow; nullptr when they are not plain bytes. None: never.
  uint8_t* (*span)(Machine& m, uint32_t linear, uint32_t& length) = nullptr;
};

// An I/O port that a device answers; other ports read FFh and drop writes.
struct PortHandler {
  uint16_t port = 0;
  uint8_t (*read)(Machine& m) = nullptr;
  void (*write)(Machine& m, uint8_t value) = nullptr;
};

struct Machine::Impl {
  explicit Impl(Machine& owner) : machine(owner) {}

  Machine& machine;
  std::unique_ptr<uint8_t[]> ram = std::make_unique<uint8_t[]>(MEMORY_BYTES);  // zeroed

  // The machine kind's map (memory_map.cpp), fixed at power-on.
  std::vector<MemoryRegion> regions;
  std::vector<PortHandler> ports;

  // The window's wake-up, told of every change of what the monitor shows by
  // the graphics device and the text screen.
  VideoWatch video_watch;

  // Host procedures by linear address.
  mutable std::mutex procs_mutex;
  std::map<uint32_t, std::function<void(Regs&)>> procs;
  uint16_t next_proc_off = 0x0100;

  // The interrupt flag of the main flow; while it is clear the main flow
  // holds interrupt_lock.
  std::atomic<bool> interrupts_enabled{true};
  std::mutex interrupt_lock;

  // memory_map.cpp
  void build_map(MachineKind kind);
  // bios.cpp
  void install_services();
};

// How the map and the services of this folder name the machine's inside.
struct MachineAccess {
  using State = Machine::Impl;
};
using MachineState = MachineAccess::State;

}  // namespace pc98
