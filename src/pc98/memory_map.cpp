// The memory and I/O maps, one per machine kind: the one place that says
// which address or port goes to which device. Whatever no region claims is
// plain RAM; the standard machine's four graphics planes (A800h, B000h,
// B800h, E000h) are such RAM, and the monitor reads them where they lie.
#include "pc98/ems.h"
#include "pc98/machine_impl.h"
#include "pc98/trace.h"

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

MachineState& state(Machine& m) {
  return MachineAccess::of(m);
}

// --- the expanded memory page frame, D000:0000-FFFF -----------------------------
// Four 16 KB physical pages; an unmapped page reads FFh and drops writes.

uint8_t ems_frame_read(Machine& m, uint32_t linear) {
  return m.ems().frame_read(linear - EMS_FRAME_FIRST);
}
void ems_frame_write(Machine& m, uint32_t linear, uint8_t value) {
  m.ems().frame_write(linear - EMS_FRAME_FIRST, value);
}

// --- the analog palette, ports A8h, AAh, ACh, AEh -------------------------------
//   A8h  colour number (low 4 bits) that the next level writes go to
//   AAh  green level  } the hardware keeps the low 4 bits:
//   ACh  red level    } a level of 16 becomes 0
//   AEh  blue level   }

using Gun = std::array<std::atomic<uint8_t>, 16> AtomicPalette::*;

std::atomic<uint8_t>& level(Machine& m, Gun gun) {
  MachineState& d = state(m);
  return (d.analog.*gun)[d.palette_number.load() & 15];
}

uint8_t palette_number_read(Machine& m) {
  return state(m).palette_number.load();
}
void palette_number_write(Machine& m, uint8_t v) {
  state(m).palette_number.store(v & 0x0F);
}
uint8_t green_read(Machine& m) {
  return level(m, &AtomicPalette::green).load();
}
void green_write(Machine& m, uint8_t v) {
  level(m, &AtomicPalette::green).store(v & 0x0F);
  state(m).video_changed();
}
uint8_t red_read(Machine& m) {
  return level(m, &AtomicPalette::red).load();
}
void red_write(Machine& m, uint8_t v) {
  level(m, &AtomicPalette::red).store(v & 0x0F);
  state(m).video_changed();
}
uint8_t blue_read(Machine& m) {
  return level(m, &AtomicPalette::blue).load();
}
void blue_write(Machine& m, uint8_t v) {
  level(m, &AtomicPalette::blue).store(v & 0x0F);
  state(m).video_changed();
}

// --- the display mode register, port 6Ah ------------------------------------------
// 01h selects the 16-colour analog mode; the last value written is kept.
uint8_t mode_read(Machine& m) {
  return state(m).mode_6a.load();
}
void mode_write(Machine& m, uint8_t v) {
  state(m).mode_6a.store(v);
  state(m).video_changed();
}

// --- port 0404h of the high-resolution machine: the last value written is kept --
uint8_t p0404_read(Machine& m) {
  return state(m).port_0404.load();
}
void p0404_write(Machine& m, uint8_t v) {
  state(m).port_0404.store(v);
  state(m).video_changed();
}

// --- the high-resolution graphics window, C000:0000-7FFF ----------------------------
// Shows one of four 32 KB hardware planes, as the plane-select register says.

uint8_t* hires_plane(MachineState& d, uint32_t n) {
  return d.hires_planes.get() + n * layout::PLANE_BYTES;
}

uint8_t window_read(Machine& m, uint32_t linear) {
  MachineState& d = state(m);
  const uint32_t n = d.hires_select.load(std::memory_order_relaxed) >> 6;
  return load_byte(hires_plane(d, n)[linear - HIRES_WINDOW_FIRST]);
}
void window_write(Machine& m, uint32_t linear, uint8_t value) {
  MachineState& d = state(m);
  const uint8_t mask = d.hires_select.load(std::memory_order_relaxed) & 0x0F;
  for (uint32_t n = 0; n < 4; ++n) {
    if (mask & (1u << n)) store_byte(hires_plane(d, n)[linear - HIRES_WINDOW_FIRST], value);
  }
  d.video_changed();
}

// --- the plane-select register, C000:FF81 -------------------------------------------
//   bit  7 6 5 4 3 2 1 0
//        r r - - w w w w
//   r  hardware plane (0..3) that window reads see
//   w  mask of hardware planes (bit n = plane n) that window writes change;
//      every selected plane gets the byte
uint8_t select_read(Machine& m, uint32_t) {
  return state(m).hires_select.load(std::memory_order_relaxed);
}
void select_write(Machine& m, uint32_t, uint8_t value) {
  m.trace().poke(FarPtr{layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF}, value);
  state(m).hires_select.store(value, std::memory_order_relaxed);
}

// --- C000:FF82, written once at start-up; the value is kept -----------------------
uint8_t ff82_read(Machine& m, uint32_t) {
  return state(m).hires_ff82.load(std::memory_order_relaxed);
}
void ff82_write(Machine& m, uint32_t, uint8_t value) {
  m.trace().poke(FarPtr{layout::HIRES_WINDOW_SEG, layout::HIRES_FF82_OFF}, value);
  state(m).hires_ff82.store(value, std::memory_order_relaxed);
}

// The standard machine: RAM, the EMS page frame, the palette and mode ports.
void standard_map(MachineState& d, bool ems) {
  if (ems) d.regions.push_back({EMS_FRAME_FIRST, EMS_FRAME_LAST, ems_frame_read, ems_frame_write});
  d.ports.push_back({0xA8, palette_number_read, palette_number_write});
  d.ports.push_back({0xAA, green_read, green_write});
  d.ports.push_back({0xAC, red_read, red_write});
  d.ports.push_back({0xAE, blue_read, blue_write});
  d.ports.push_back({0x6A, mode_read, mode_write});
}

// The high-resolution machine: the standard map with the graphics window at
// C000h, its two registers and port 0404h.
void hires_map(MachineState& d, bool ems) {
  standard_map(d, ems);
  d.hires_planes = std::make_unique<uint8_t[]>(4 * layout::PLANE_BYTES);
  d.regions.push_back({HIRES_WINDOW_FIRST, HIRES_WINDOW_LAST, window_read, window_write});
  d.regions.push_back({HIRES_SELECT, HIRES_SELECT, select_read, select_write});
  d.regions.push_back({HIRES_FF82, HIRES_FF82, ff82_read, ff82_write});
  d.ports.push_back({0x0404, p0404_read, p0404_write});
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
