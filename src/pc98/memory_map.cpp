// The memory and I/O maps, one per machine kind: the one place that says
// which address or port goes to which device. Whatever no region claims is
// plain RAM; the standard machine's four graphics planes (A800h, B000h,
// B800h, E000h) are such RAM, and the monitor reads them where they lie.
#include "pc98/ems.h"
#include "pc98/graphics.h"
#include "pc98/machine_impl.h"

namespace pc98 {

namespace {

constexpr uint32_t linear_of(uint16_t seg, uint16_t off) {
  return FarPtr{seg, off}.linear();
}

constexpr uint32_t EMS_FRAME_FIRST = linear_of(layout::EMS_FRAME_SEG, 0);
constexpr uint32_t EMS_FRAME_LAST = linear_of(layout::EMS_FRAME_SEG, 0xFFFF);
constexpr uint32_t HIRES_WINDOW_FIRST = linear_of(layout::HIRES_WINDOW_SEG, 0);
constexpr uint32_t HIRES_WINDOW_LAST = HIRES_WINDOW_FIRST + layout::PLANE_BYTES - 1;
constexpr uint32_t HIRES_SELECT = linear_of(layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF);
constexpr uint32_t HIRES_FF82 = linear_of(layout::HIRES_WINDOW_SEG, layout::HIRES_FF82_OFF);

// --- the expanded memory page frame, D000:0000-FFFF -----------------------------
// Four 16 KB physical pages; an unmapped page reads FFh and drops writes.

uint8_t ems_frame_read(Machine& m, uint32_t linear) {
  return m.ems().frame_read(linear - EMS_FRAME_FIRST);
}
void ems_frame_write(Machine& m, uint32_t linear, uint8_t value) {
  m.ems().frame_write(linear - EMS_FRAME_FIRST, value);
}
uint8_t* ems_frame_span(Machine& m, uint32_t linear, uint32_t& length) {
  return m.ems().frame_span(linear - EMS_FRAME_FIRST, length);
}

// --- the graphics hardware (graphics.cpp has each register's bits) ----------------

using Gun = GraphicsDevice::Gun;

// A graphics port answered by a pair of the device's handlers.
template <uint8_t (GraphicsDevice::*Read)() const, void (GraphicsDevice::*Write)(uint8_t)>
PortHandler graphics_port(uint16_t port) {
  return {port, [](Machine& m) { return (m.graphics().*Read)(); },
          [](Machine& m, uint8_t v) { (m.graphics().*Write)(v); }};
}

// An analog palette level port.
template <Gun G>
PortHandler level_port(uint16_t port) {
  return {port, [](Machine& m) { return m.graphics().level_read(G); },
          [](Machine& m, uint8_t v) { m.graphics().level_write(G, v); }};
}

// A one-byte graphics register in memory.
template <uint8_t (GraphicsDevice::*Read)() const, void (GraphicsDevice::*Write)(uint8_t)>
MemoryRegion graphics_register(uint32_t linear) {
  return {linear, linear, [](Machine& m, uint32_t) { return (m.graphics().*Read)(); },
          [](Machine& m, uint32_t, uint8_t v) { (m.graphics().*Write)(v); }};
}

uint8_t hires_window_read(Machine& m, uint32_t linear) {
  return m.graphics().window_read(linear - HIRES_WINDOW_FIRST);
}
void hires_window_write(Machine& m, uint32_t linear, uint8_t value) {
  m.graphics().window_write(linear - HIRES_WINDOW_FIRST, value);
}

// The standard machine: RAM, the EMS page frame, the palette and mode ports.
//   A8h  palette colour number      AAh  green level
//   ACh  red level                  AEh  blue level
//   6Ah  display mode
void standard_map(MachineState& d, bool ems) {
  using G = GraphicsDevice;
  if (ems)
    d.regions.push_back(
        {EMS_FRAME_FIRST, EMS_FRAME_LAST, ems_frame_read, ems_frame_write, ems_frame_span});
  d.ports.push_back(graphics_port<&G::palette_number_read, &G::palette_number_write>(0xA8));
  d.ports.push_back(level_port<Gun::green>(0xAA));
  d.ports.push_back(level_port<Gun::red>(0xAC));
  d.ports.push_back(level_port<Gun::blue>(0xAE));
  d.ports.push_back(graphics_port<&G::mode_read, &G::mode_write>(0x6A));
}

// The high-resolution machine: the standard map with the graphics window at
// C000h, its two registers and port 0404h.
//   C000:0000-7FFF  the window onto the four hardware planes
//   C000:FF81       plane select
//   C000:FF82       written once at start-up
//   0404h           kept as written
void hires_map(MachineState& d, bool ems) {
  using G = GraphicsDevice;
  standard_map(d, ems);
  d.regions.push_back(
      {HIRES_WINDOW_FIRST, HIRES_WINDOW_LAST, hires_window_read, hires_window_write});
  d.regions.push_back(graphics_register<&G::select_read, &G::select_write>(HIRES_SELECT));
  d.regions.push_back(graphics_register<&G::ff82_read, &G::ff82_write>(HIRES_FF82));
  d.ports.push_back(graphics_port<&G::p0404_read, &G::p0404_write>(0x0404));
}

}  // namespace

void Machine::Impl::build_map(MachineKind kind) {
  const bool ems = machine.ems().installed();
  if (is_hires(kind)) {
    hires_map(*this, ems);
  } else {
    standard_map(*this, ems);
  }
}

}  // namespace pc98
