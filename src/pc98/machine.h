// The simulated PC-9801: one real-mode address space with its devices, I/O
// ports, software interrupts and BIOS services, an interval timer on a host
// clock, a keyboard buffer, the graphics hardware and the text screen.
//
// A machine is an object: a process may hold any number, each built (powered
// on) by its constructor. A machine is shared by three threads:
// the player (the processor), the interval timer (interrupts) and the
// presenter (the monitor). Every byte of memory, every device register and the
// keyboard buffer is race-free: memory bytes are accessed as relaxed atomics
// (relaxed_byte.h), devices guard their state themselves.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pc98/relaxed_byte.h"
#include "pc98/video_watch.h"

namespace pc98 {

class IntervalTimer;
class Keyboard;
class TextScreen;
class EmsManager;
class GraphicsDevice;
class Trace;

constexpr uint32_t MEMORY_BYTES = 0x100000;  // 1 MiB, the 8086's reach
constexpr uint32_t MEMORY_MASK = MEMORY_BYTES - 1;

// A segment:offset address. The linear address wraps at 1 MiB as on the 8086.
struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;

  constexpr uint32_t linear() const { return ((uint32_t{seg} << 4) + off) & MEMORY_MASK; }
  // The same byte with an offset part below 16.
  static constexpr FarPtr from_linear(uint32_t lin) {
    lin &= MEMORY_MASK;
    return FarPtr{static_cast<uint16_t>(lin >> 4), static_cast<uint16_t>(lin & 15)};
  }
  constexpr FarPtr normalised() const { return from_linear(linear()); }
  constexpr bool operator==(const FarPtr&) const = default;
};

// The 8086 registers a software interrupt is called with and answers in.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
};

constexpr uint16_t FLAG_CF = 0x0001;
constexpr uint16_t FLAG_IF = 0x0200;

// The reset-jump segment word at FFFF:0003 tells the machines apart.
enum class MachineKind : uint8_t { standard, standard_f8f0, hires, other };
uint16_t reset_segment(MachineKind kind);  // FD80h, F8F0h, FC00h, 0000h
bool is_hires(MachineKind kind);

enum class ClockKind : uint8_t {
  real,     // a timer thread sleeps to absolute deadlines, 10 ms a tick
  virtual_  // an interval runs out at once; the machine clock advances by count x 10 ms
};

constexpr uint32_t TICK_MS = 10;
constexpr uint32_t DEFAULT_FAR_MEMORY = 512000;  // about 500 KB free, like a typical machine

// A host without threads (a web page) runs the player on the one thread its
// event loop runs on. It gives the machine a function that hands control back
// to that loop for up to max_ms milliseconds and returns when they have passed
// or a key has arrived (0: back as soon as the loop has done what is pending);
// with TURN_IF_WANTED it takes a turn only when it wants one (to draw, or to
// take keys) and otherwise returns at once. With one set, the
// real clock has no timer thread: an interval whose deadline has passed is
// delivered on the player's thread, at the points where the virtual clock's
// are (an int86 returning, interrupts enabled again) and while the player
// waits (IntervalTimer::idle). nullptr (the default) means a host with threads.
using HostTurn = void (*)(void* host, uint32_t max_ms);
inline constexpr uint32_t TURN_IF_WANTED = UINT32_MAX;

struct Config {
  MachineKind kind = MachineKind::standard;
  ClockKind clock = ClockKind::virtual_;
  uint32_t far_memory_bytes = DEFAULT_FAR_MEMORY;
  uint16_t ems_pages = 256;      // 16 KB pages; 0: no manager installed
  uint8_t hires_f8_al = 1;       // what int 92h AH=F8h answers in AL
  HostTurn host_turn = nullptr;  // with host_data, its first argument
  void* host_data = nullptr;
};

// The fixed places of the address space. The per-kind maps in memory_map.cpp
// are the one place that says which address or port goes to which device.
namespace layout {
constexpr uint16_t STD_PLANE_BLUE_SEG = 0xA800;       // colour bit 0
constexpr uint16_t STD_PLANE_RED_SEG = 0xB000;        // colour bit 1
constexpr uint16_t STD_PLANE_GREEN_SEG = 0xB800;      // colour bit 2
constexpr uint16_t STD_PLANE_INTENSITY_SEG = 0xE000;  // colour bit 3
constexpr uint32_t PLANE_SHOWN_BYTES = 32000;         // 80 bytes x 400 lines
constexpr uint32_t PLANE_BYTES = 0x8000;              // 32 KB behind each plane

constexpr uint16_t HIRES_WINDOW_SEG = 0xC000;
constexpr uint16_t HIRES_SELECT_OFF = 0xFF81;  // plane-select register
constexpr uint16_t HIRES_FF82_OFF = 0xFF82;

constexpr uint16_t EMS_FRAME_SEG = 0xD000;   // four 16 KB physical pages, D000h to DFFFh
constexpr uint16_t EMS_DRIVER_SEG = 0x0070;  // the manager's device driver header
constexpr uint16_t STACK_SEG = 0x0800;       // the program's stack segment (SS = DS)
constexpr uint16_t STACK_TOP = 0xFFF0;
constexpr uint16_t FAR_ARENA_SEG = 0x1800;  // far memory: 1800h to 9FFFh
constexpr uint16_t FAR_ARENA_END_SEG = 0xA000;
constexpr uint32_t FAR_ARENA_BYTES = (uint32_t{FAR_ARENA_END_SEG} - FAR_ARENA_SEG) << 4;
constexpr uint16_t FAR_PROC_SEG = 0xF000;  // host procedures with far addresses (ROM)
constexpr uint16_t RESET_SEG = 0xFFFF;     // FFFF:0000 far jump, segment word at FFFF:0003
}  // namespace layout

class Machine {
 public:
  explicit Machine(const Config& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Config& config() const { return config_; }
  MachineKind kind() const { return config_.kind; }
  // The host's turn (Config::host_turn), when it has one: false for a host
  // with threads.
  bool has_host_turn() const { return config_.host_turn != nullptr; }
  void host_turn(uint32_t max_ms) const { config_.host_turn(config_.host_data, max_ms); }

  // --- memory, through the machine kind's map -------------------------------
  // Inline: a page of plain RAM (the standard planes among it) is reached
  // directly; a page where the map puts a device goes through the map.
  uint8_t read8(uint32_t linear) const {
    linear &= MEMORY_MASK;
    if (page_[linear >> PAGE_SHIFT] == Page::device) [[unlikely]]
      return read8_mapped(linear);
    return load_byte(ram_[linear]);
  }
  void write8(uint32_t linear, uint8_t value) {
    linear &= MEMORY_MASK;
    const Page page = page_[linear >> PAGE_SHIFT];
    if (page == Page::shown) {
      store_byte(ram_[linear], value);
      shown_changed();
    } else if (page == Page::ram) {
      store_byte(ram_[linear], value);
    } else {
      write8_mapped(linear, value);
    }
  }
  // The read and then the write of one byte that an instruction with a
  // memory operand makes (XOR [mem], reg): value is XORed into the byte.
  void xor8(uint32_t linear, uint8_t value) {
    linear &= MEMORY_MASK;
    const Page page = page_[linear >> PAGE_SHIFT];
    uint8_t& b = ram_[linear];
    if (page == Page::shown) {
      store_byte(b, static_cast<uint8_t>(load_byte(b) ^ value));
      shown_changed();
    } else if (page == Page::ram) {
      store_byte(b, static_cast<uint8_t>(load_byte(b) ^ value));
    } else {
      xor8_mapped(linear, value);
    }
  }
  // The standard planes as the plain RAM they are, for a writer of many
  // bytes in a row (a decoder's record), which keeps the address of each
  // plane's first byte: it stores with store_byte and reads with load_byte,
  // and nothing else happens, so the monitor is not told; the writer calls
  // planes_written() once after its run. The address must lie in plain RAM
  // (the four plane segments do on every machine kind), below 1 MiB, never
  // under a device.
  uint8_t* plane_ram(uint32_t linear) { return &ram_[linear]; }
  // What the monitor shows has changed (bytes written through plane_ram):
  // raises the change flag and wakes an armed watcher, as one write8 does.
  void planes_written() { shown_changed(); }
  uint8_t peek(FarPtr p) const { return read8(p.linear()); }
  void poke(FarPtr p, uint8_t value) { write8(p.linear(), value); }
  uint16_t peek16(FarPtr p) const;  // little-endian; the offset wraps within the segment
  void poke16(FarPtr p, uint16_t value);
  // Through the map (so bank-switched windows behave), the linear address
  // stepping on from p and wrapping at 1 MiB: the bytes of each span (below)
  // at once, any other byte on its own.
  void read_block(FarPtr p, uint8_t* dst, size_t n) const;
  void write_block(FarPtr p, const uint8_t* src, size_t n);

  // The bytes from a linear address on that lie one after the other in
  // memory, until the next place where the map puts something else: a run of
  // plain RAM pages (shown: the standard planes), or what a device holds
  // there as plain bytes (the EMS page mapped into that part of the frame,
  // up to its end). Length 0 where the bytes are a device's own (an
  // unmapped EMS page, the high-resolution window, RAM on a device's page),
  // to be reached one at a time through read8 and write8. A span stays
  // valid until the map changes (an EMS page is mapped). The monitor reads
  // the shown planes from its own thread, so their bytes are read and
  // written with load_byte and store_byte; the bytes of any other span are
  // touched by the player's thread alone, and may be read and written
  // plainly.
  struct Span {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    bool shown = false;
  };
  Span span(uint32_t linear) const;

  // --- I/O ports --------------------------------------------------------------
  void out8(uint16_t port, uint8_t value);
  uint8_t in8(uint16_t port);

  // --- software interrupts and far procedures --------------------------------
  // Calls the routine that the interrupt vector n points at with the registers;
  // the services are far procedures installed at their vectors at power-on.
  // Traced as "int NN ...". A vector that points at nothing returns at once.
  void int86(uint8_t n, Regs& regs);
  // Gives a host function a segment:offset address in the procedure ROM.
  FarPtr register_far_proc(std::function<void(Regs&)> proc);
  // Gives a host function the address p (a device driver's entry point, say).
  // Addresses are compared by their linear address.
  void register_far_proc_at(FarPtr p, std::function<void(Regs&)> proc);
  // A far call to the procedure at p; nothing happens when p names none.
  void call_far(FarPtr p, Regs& regs);
  void call_far(FarPtr p);
  // The interrupt vector table at 0000:0000: offset word, then segment word.
  FarPtr vector(uint8_t n) const;
  void set_vector(uint8_t n, FarPtr p);

  // --- the interrupt flag and the interrupt lock ------------------------------
  // "Disable interrupts" takes the interrupt lock; an interrupt (a timer
  // expiry) runs its routine only under that lock, never while the main flow
  // holds it. On the virtual clock an interval that has run out is delivered
  // as soon as the interrupt flag is set again, or when an int86 returns with
  // the flag set, on the caller's thread.
  uint16_t save_flags() const;  // FLAG_IF when interrupts are enabled
  void cli();
  void sti();
  void restore_flags(uint16_t flags);
  // Runs fn the way the hardware runs an interrupt routine: under the
  // interrupt lock (waiting while the main flow has interrupts disabled),
  // with cli/sti/restore_flags inside it doing nothing and save_flags
  // answering "disabled". Used by the interval timer.
  void run_as_interrupt(const std::function<void()>& fn);

  // --- devices -----------------------------------------------------------------
  IntervalTimer& timer() { return *timer_; }
  Keyboard& keyboard() { return *keyboard_; }
  TextScreen& text() { return *text_; }
  const TextScreen& text() const { return *text_; }
  EmsManager& ems() { return *ems_; }
  // The palettes, the high-resolution planes and the display registers.
  GraphicsDevice& graphics() { return *graphics_; }
  const GraphicsDevice& graphics() const { return *graphics_; }
  Trace& trace() { return *trace_; }

  // --- video state as the monitor sees it --------------------------------------
  // A number that changes whenever something the monitor shows has changed:
  // plane memory of either machine, a palette, the display mode registers,
  // the CRT BIOS display state (all in graphics()) or the text screen. Taken
  // before the picture is sampled, an unchanged number on the next call means
  // the sample still holds; a change made while sampling shows up as a new
  // number later.
  uint64_t video_generation() const;
  // The wake-up of a presenter that waits for a change (the window): arm it
  // before video_generation(), and the next change calls its wake function.
  VideoWatch& video_watch();
  // n bytes of RAM as they lie from a linear address (wrapping at 1 MiB),
  // passing by the devices the map puts over it; the standard planes are
  // such RAM. Relaxed loads, like read8, but without the map's lookup.
  void read_ram(uint32_t linear, uint8_t* dst, size_t n) const;

 private:
  friend struct MachineAccess;  // the map and the services of src/pc98/
  struct Impl;

  // The address space in pages of 4 KB, each marked at power-on from the
  // kind's map (memory_map.cpp): plain RAM, RAM the monitor shows (the
  // standard planes), or a page where some device answers for some byte.
  static constexpr uint32_t PAGE_SHIFT = 12;
  static constexpr uint32_t PAGES = MEMORY_BYTES >> PAGE_SHIFT;
  enum class Page : uint8_t { ram, shown, device };
  // Through the map's regions, byte by byte; RAM where no region claims it.
  uint8_t read8_mapped(uint32_t linear) const;
  void write8_mapped(uint32_t linear, uint8_t value);
  void xor8_mapped(uint32_t linear, uint8_t value);
  // What the monitor shows has changed: what GraphicsDevice::changed()
  // does, for the planes the bus reaches directly.
  void shown_changed() {
    shown_changed_->store(true, std::memory_order_release);
    watch_->changed();
  }
  void mark_pages();  // from the map, once it is built

  Config config_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<GraphicsDevice> graphics_;
  std::unique_ptr<IntervalTimer> timer_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<TextScreen> text_;
  std::unique_ptr<EmsManager> ems_;
  std::unique_ptr<Trace> trace_;
  // The direct path of read8 and write8.
  uint8_t* ram_ = nullptr;                      // Impl's RAM
  std::atomic<bool>* shown_changed_ = nullptr;  // the graphics device's change flag
  VideoWatch* watch_ = nullptr;                 // Impl's, the window's wake-up
  std::array<Page, PAGES> page_{};
};

}  // namespace pc98
