// The machine's inside, shared by machine.cpp (memory, ports, interrupts),
// memory_map.cpp (which address and port goes to which device) and bios.cpp
// (the ROM services). Nothing outside src/pc98/ includes it.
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

namespace pc98 {

// A region of the address space that a device answers instead of RAM.
struct MemoryRegion {
  uint32_t first = 0;  // linear addresses, both inclusive
  uint32_t last = 0;
  uint8_t (*read)(Machine& m, uint32_t linear) = nullptr;
  void (*write)(Machine& m, uint32_t linear, uint8_t value) = nullptr;
};

// An I/O port that a device answers; other ports read FFh and drop writes.
struct PortHandler {
  uint16_t port = 0;
  uint8_t (*read)(Machine& m) = nullptr;
  void (*write)(Machine& m, uint8_t value) = nullptr;
};

struct AtomicPalette {
  std::array<std::atomic<uint8_t>, 16> red{}, green{}, blue{};
  PaletteEntry get(int colour) const {
    const int c = colour & 15;
    return PaletteEntry{red[c].load(std::memory_order_relaxed),
                        green[c].load(std::memory_order_relaxed),
                        blue[c].load(std::memory_order_relaxed)};
  }
};

struct Machine::Impl {
  explicit Impl(Machine& owner) : machine(owner) {}

  Machine& machine;
  std::unique_ptr<uint8_t[]> ram = std::make_unique<uint8_t[]>(MEMORY_BYTES);  // zeroed

  // The machine kind's map (memory_map.cpp), fixed at power-on.
  std::vector<MemoryRegion> regions;
  std::vector<PortHandler> ports;

  // Standard machine: the analog palette and its colour-number latch (A8h).
  AtomicPalette analog;
  std::atomic<uint8_t> palette_number{0};
  std::atomic<uint8_t> mode_6a{0};
  std::atomic<uint8_t> port_0404{0};

  // High-resolution machine: four 32 KB hardware planes behind the window.
  std::unique_ptr<uint8_t[]> hires_planes;  // 4 x PLANE_BYTES, plane n at n x PLANE_BYTES
  std::atomic<uint8_t> hires_select{0};
  std::atomic<uint8_t> hires_ff82{0};
  AtomicPalette hires_palette;  // by hardware colour number, 8-bit levels

  // CRT BIOS state.
  std::atomic<bool> graphics_started{false};
  std::atomic<uint8_t> crt_mode_ch{0};

  // What the monitor shows has changed since video_generation() last looked.
  // Every writer of shown state calls video_changed() after its change: a
  // release store (a plain store on x86), cheap enough for every plane byte.
  // video_generation() turns a raised flag into a new generation.
  std::atomic<bool> video_dirty{false};
  std::atomic<uint64_t> graphics_generation{1};
  void video_changed() { video_dirty.store(true, std::memory_order_release); }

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

// How the devices and services of this folder reach the machine's inside.
struct MachineAccess {
  using State = Machine::Impl;
  static State& of(Machine& m) { return *m.impl_; }
};
using MachineState = MachineAccess::State;

}  // namespace pc98
