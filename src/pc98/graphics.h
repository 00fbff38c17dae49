// The graphics hardware: the standard machine's analog palette (ports A8h to
// AEh) and display mode register (port 6Ah); the high-resolution machine's
// four hardware planes behind the window at C000h, its plane-select register
// (C000:FF81), C000:FF82, port 0404h and the palette the graphics service
// (int 92h) keeps; and the CRT BIOS display state (int 18h). The machine owns
// one; its memory map (memory_map.cpp) sends those addresses and ports here,
// and the ROM services (bios.cpp) send int 18h and int 92h.
//
// The standard machine's planes are plain RAM and stay with the machine
// (Machine::read_ram); writes to them count as a change of what the monitor
// shows all the same.
//
// The player writes this state while the presenter reads it: every register,
// level and plane byte is a relaxed atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc98/machine.h"
#include "pc98/video_watch.h"

namespace pc98 {

// A palette entry, as the hardware keeps it.
struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0;
};

class GraphicsDevice {
 public:
  // hires: the high-resolution machine, with its four planes. Every change
  // of shown state is told to watch.
  GraphicsDevice(Machine& machine, bool hires, VideoWatch& watch);
  GraphicsDevice(const GraphicsDevice&) = delete;
  GraphicsDevice& operator=(const GraphicsDevice&) = delete;

  // --- as the monitor sees it ---------------------------------------------------
  // Standard machine: the analog palette (levels as written, 4 bits kept).
  PaletteEntry palette(int colour) const;
  uint8_t display_mode_6a() const;
  // High-resolution machine: n bytes (up to PLANE_BYTES) of hardware plane
  // hw_plane from offset 0, as hires_plane_byte reads them; zeros elsewhere.
  void read_hires_plane(int hw_plane, uint8_t* dst, size_t n) const;
  // Hardware plane n (0..3) as the window shows it when n is selected for
  // reads; 0 outside the planes or on the standard machine.
  uint8_t hires_plane_byte(int hw_plane, uint32_t offset) const;
  // The palette the 92h service was given (8-bit levels, as sent: red x 16
  // and so on), by hardware colour number.
  PaletteEntry hires_palette(int hw_colour) const;
  uint8_t hires_select() const;
  uint8_t port_0404() const;
  bool started() const;         // int 18h AH=40h was called (and no 41h since)
  uint8_t crt_mode_ch() const;  // the CH given to int 18h AH=42h

  // --- what the monitor shows has changed ------------------------------------
  // Every writer of shown state calls changed() after its change: a release
  // store (a plain store on x86) and a look at the window's wake-up, cheap
  // enough for every plane byte. generation() turns a raised flag into a
  // new number; see Machine::video_generation.
  void changed() {
    dirty_.store(true, std::memory_order_release);
    watch_.changed();
  }
  uint64_t generation() const;
  // The flag changed() raises: the bus raises it itself, and tells the
  // watch, for the standard planes, which it reaches directly.
  std::atomic<bool>& change_flag() { return dirty_; }

  // --- the handlers the memory map registers (memory_map.cpp) ------------------
  enum class Gun : uint8_t { green, red, blue };
  uint8_t palette_number_read() const;  // A8h
  void palette_number_write(uint8_t value);
  uint8_t level_read(Gun gun) const;  // AAh, ACh, AEh
  void level_write(Gun gun, uint8_t value);
  uint8_t mode_read() const;  // 6Ah
  void mode_write(uint8_t value);
  uint8_t p0404_read() const;  // 0404h
  void p0404_write(uint8_t value);
  // The window at C000:0000-7FFF, by offset in it.
  uint8_t window_read(uint32_t offset) const;
  void window_write(uint32_t offset, uint8_t value);
  uint8_t select_read() const;  // C000:FF81
  void select_write(uint8_t value);
  uint8_t ff82_read() const;  // C000:FF82
  void ff82_write(uint8_t value);

  // --- the services the ROM installs (bios.cpp) --------------------------------
  void crt_bios(Regs& regs);        // int 18h
  void hires_graphics(Regs& regs);  // int 92h

 private:
  struct AtomicPalette {
    std::array<std::atomic<uint8_t>, 16> red{}, green{}, blue{};
    PaletteEntry get(int colour) const;
  };
  std::atomic<uint8_t>& level(Gun gun);
  const std::atomic<uint8_t>& level(Gun gun) const;
  uint8_t* hires_plane(uint32_t n) const;

  Machine& machine_;
  VideoWatch& watch_;

  // Standard machine: the analog palette and its colour-number latch (A8h).
  AtomicPalette analog_;
  std::atomic<uint8_t> palette_number_{0};
  std::atomic<uint8_t> mode_6a_{0};
  std::atomic<uint8_t> port_0404_{0};

  // High-resolution machine: four 32 KB hardware planes behind the window.
  std::unique_ptr<uint8_t[]> hires_planes_;  // 4 x PLANE_BYTES, plane n at n x PLANE_BYTES
  std::atomic<uint8_t> hires_select_{0};
  std::atomic<uint8_t> hires_ff82_{0};
  AtomicPalette hires_palette_;  // by hardware colour number, 8-bit levels

  // CRT BIOS state.
  std::atomic<bool> started_{false};
  std::atomic<uint8_t> crt_mode_ch_{0};

  // Shown state has changed since generation() last looked.
  mutable std::atomic<bool> dirty_{false};
  mutable std::atomic<uint64_t> generation_{1};
};

}  // namespace pc98
