// The graphics hardware's registers, planes and palettes, and the two ROM
// services that set display state: the CRT BIOS and the high-resolution
// graphics service.
#include "pc98/graphics.h"

#include <algorithm>

#include "pc98/machine_impl.h"
#include "pc98/trace.h"

namespace pc98 {

GraphicsDevice::GraphicsDevice(Machine& machine, bool hires, VideoWatch& watch)
    : machine_(machine), watch_(watch) {
  if (hires) hires_planes_ = std::make_unique<uint8_t[]>(4 * layout::PLANE_BYTES);
}

PaletteEntry GraphicsDevice::AtomicPalette::get(int colour) const {
  const int c = colour & 15;
  return PaletteEntry{red[c].load(std::memory_order_relaxed),
                      green[c].load(std::memory_order_relaxed),
                      blue[c].load(std::memory_order_relaxed)};
}

// --- as the monitor sees it ------------------------------------------------------

PaletteEntry GraphicsDevice::palette(int colour) const {
  return analog_.get(colour);
}
uint8_t GraphicsDevice::display_mode_6a() const {
  return mode_6a_.load(std::memory_order_relaxed);
}

void GraphicsDevice::read_hires_plane(int hw_plane, uint8_t* dst, size_t n) const {
  n = std::min<size_t>(n, layout::PLANE_BYTES);
  if (!hires_planes_ || hw_plane < 0 || hw_plane > 3) {
    std::fill_n(dst, n, uint8_t{0});
    return;
  }
  uint8_t* plane = hires_plane(static_cast<uint32_t>(hw_plane));
  for (size_t i = 0; i < n; ++i) dst[i] = load_byte(plane[i]);
}

uint8_t GraphicsDevice::hires_plane_byte(int hw_plane, uint32_t offset) const {
  if (!hires_planes_ || hw_plane < 0 || hw_plane > 3 || offset >= layout::PLANE_BYTES) return 0;
  return load_byte(hires_plane(static_cast<uint32_t>(hw_plane))[offset]);
}

PaletteEntry GraphicsDevice::hires_palette(int hw_colour) const {
  return hires_palette_.get(hw_colour);
}
uint8_t GraphicsDevice::hires_select() const {
  return hires_select_.load(std::memory_order_relaxed);
}
uint8_t GraphicsDevice::port_0404() const {
  return port_0404_.load(std::memory_order_relaxed);
}
bool GraphicsDevice::started() const {
  return started_.load();
}
uint8_t GraphicsDevice::crt_mode_ch() const {
  return crt_mode_ch_.load();
}

uint64_t GraphicsDevice::generation() const {
  // The acquire exchange pairs with the writers' release stores: a write
  // whose flag is taken here is seen by the sampling that follows; one whose
  // flag comes later raises it again for the next call.
  if (dirty_.load(std::memory_order_relaxed) && dirty_.exchange(false, std::memory_order_acquire)) {
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  return generation_.load(std::memory_order_acquire);
}

// --- the analog palette, ports A8h, AAh, ACh, AEh ----------------------------------
//   A8h  colour number (low 4 bits) that the next level writes go to
//   AAh  green level  } the hardware keeps the low 4 bits:
//   ACh  red level    } a level of 16 becomes 0
//   AEh  blue level   }

std::atomic<uint8_t>& GraphicsDevice::level(Gun gun) {
  const int c = palette_number_.load() & 15;
  switch (gun) {
    case Gun::green:
      return analog_.green[c];
    case Gun::red:
      return analog_.red[c];
    case Gun::blue:
      break;
  }
  return analog_.blue[c];
}
const std::atomic<uint8_t>& GraphicsDevice::level(Gun gun) const {
  return const_cast<GraphicsDevice&>(*this).level(gun);
}

uint8_t GraphicsDevice::palette_number_read() const {
  return palette_number_.load();
}
void GraphicsDevice::palette_number_write(uint8_t value) {
  palette_number_.store(value & 0x0F);
}
uint8_t GraphicsDevice::level_read(Gun gun) const {
  return level(gun).load();
}
void GraphicsDevice::level_write(Gun gun, uint8_t value) {
  level(gun).store(value & 0x0F);
  changed();
}

// --- the display mode register, port 6Ah -------------------------------------------
// 01h selects the 16-colour analog mode; the last value written is kept.
uint8_t GraphicsDevice::mode_read() const {
  return mode_6a_.load();
}
void GraphicsDevice::mode_write(uint8_t value) {
  mode_6a_.store(value);
  changed();
}

// --- port 0404h of the high-resolution machine: the last value written is kept ----
uint8_t GraphicsDevice::p0404_read() const {
  return port_0404_.load();
}
void GraphicsDevice::p0404_write(uint8_t value) {
  port_0404_.store(value);
  changed();
}

// --- the high-resolution graphics window, C000:0000-7FFF ------------------------------
// Shows one of four 32 KB hardware planes, as the plane-select register says.

uint8_t* GraphicsDevice::hires_plane(uint32_t n) const {
  return hires_planes_.get() + n * layout::PLANE_BYTES;
}

uint8_t GraphicsDevice::window_read(uint32_t offset) const {
  const uint32_t n = hires_select_.load(std::memory_order_relaxed) >> 6;
  return load_byte(hires_plane(n)[offset]);
}
void GraphicsDevice::window_write(uint32_t offset, uint8_t value) {
  const uint8_t mask = hires_select_.load(std::memory_order_relaxed) & 0x0F;
  for (uint32_t n = 0; n < 4; ++n) {
    if (mask & (1u << n)) store_byte(hires_plane(n)[offset], value);
  }
  changed();
}

// --- the plane-select register, C000:FF81 ---------------------------------------------
//   bit  7 6 5 4 3 2 1 0
//        r r - - w w w w
//   r  hardware plane (0..3) that window reads see
//   w  mask of hardware planes (bit n = plane n) that window writes change;
//      every selected plane gets the byte
uint8_t GraphicsDevice::select_read() const {
  return hires_select_.load(std::memory_order_relaxed);
}
void GraphicsDevice::select_write(uint8_t value) {
  machine_.trace().poke(FarPtr{layout::HIRES_WINDOW_SEG, layout::HIRES_SELECT_OFF}, value);
  hires_select_.store(value, std::memory_order_relaxed);
}

// --- C000:FF82, written once at start-up; the value is kept -------------------------
uint8_t GraphicsDevice::ff82_read() const {
  return hires_ff82_.load(std::memory_order_relaxed);
}
void GraphicsDevice::ff82_write(uint8_t value) {
  machine_.trace().poke(FarPtr{layout::HIRES_WINDOW_SEG, layout::HIRES_FF82_OFF}, value);
  hires_ff82_.store(value, std::memory_order_relaxed);
}

// --- CRT BIOS, int 18h ------------------------------------------------------------------
//   AH=40h  start the graphics display
//   AH=41h  stop the graphics display
//   AH=42h  graphics display mode in CH (C0h: 640x400 colour, all 400 lines)
// Other functions are accepted and do nothing here.
void GraphicsDevice::crt_bios(Regs& regs) {
  switch (regs.ah()) {
    case 0x40:
      started_.store(true);
      changed();
      break;
    case 0x41:
      started_.store(false);
      changed();
      break;
    case 0x42:
      crt_mode_ch_.store(regs.ch());
      changed();
      break;
    default:
      break;
  }
}

// --- high-resolution graphics service, int 92h --------------------------------------
//   AH=F8h  answers AL (the machine's configured value; 1 on a usual machine)
//   AH=F9h  accepted; AL is kept
//   AH=83h  palette: DS:DI at 8 bytes
//             +0 word  6
//             +2 word  hardware colour number (low 4 bits used)
//             +4 byte  not used
//             +5 byte  red   } 8-bit levels:
//             +6 byte  green } a 4-bit level x 16
//             +7 byte  blue  }
void GraphicsDevice::hires_graphics(Regs& regs) {
  switch (regs.ah()) {
    case 0xF8:
      regs.set_al(machine_.config().hires_f8_al);
      break;
    case 0xF9:
      break;
    case 0x83: {
      const auto block = read_parameter_block<8>(machine_, regs);
      const int colour = word_at(&block[2]) & 15;
      hires_palette_.red[colour].store(block[5]);
      hires_palette_.green[colour].store(block[6]);
      hires_palette_.blue[colour].store(block[7]);
      changed();
      break;
    }
    default:
      break;
  }
}

}  // namespace pc98
