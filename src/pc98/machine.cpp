// The machine: memory through the kind's map, I/O ports, software interrupts
// and far procedures, the interrupt flag, and the one machine of the process.
#include "pc98/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc98/ems.h"
#include "pc98/graphics.h"
#include "pc98/keyboard.h"
#include "pc98/machine_impl.h"
#include "pc98/text_screen.h"
#include "pc98/timer.h"
#include "pc98/trace.h"

namespace pc98 {

namespace {

// Set while this thread runs an interrupt routine: interrupts stay disabled
// for the code it calls, and nothing is delivered inside it.
thread_local bool in_interrupt = false;

// The standard graphics planes, as segments of plain RAM: A800h to BFFFh
// (blue, red, green, one after the other) and E000h (intensity).
constexpr uint32_t PLANES_LOW_FIRST = uint32_t{layout::STD_PLANE_BLUE_SEG} << 4;
constexpr uint32_t PLANES_LOW_BYTES = 3 * layout::PLANE_BYTES;
constexpr uint32_t PLANE_HIGH_FIRST = uint32_t{layout::STD_PLANE_INTENSITY_SEG} << 4;
static_assert(uint32_t{layout::STD_PLANE_RED_SEG} << 4 == PLANES_LOW_FIRST + layout::PLANE_BYTES);
static_assert(uint32_t{layout::STD_PLANE_GREEN_SEG} << 4 ==
              PLANES_LOW_FIRST + 2 * layout::PLANE_BYTES);

constexpr bool in_standard_plane(uint32_t linear) {
  return linear - PLANES_LOW_FIRST < PLANES_LOW_BYTES ||
         linear - PLANE_HIGH_FIRST < layout::PLANE_BYTES;
}
// The planes fill whole pages, so a page is shown or not as a whole.
static_assert(PLANES_LOW_FIRST % 4096 == 0 && PLANES_LOW_BYTES % 4096 == 0);
static_assert(PLANE_HIGH_FIRST % 4096 == 0 && layout::PLANE_BYTES % 4096 == 0);

}  // namespace

uint16_t reset_segment(MachineKind kind) {
  switch (kind) {
    case MachineKind::standard:
      return 0xFD80;
    case MachineKind::standard_f8f0:
      return 0xF8F0;
    case MachineKind::hires:
      return 0xFC00;
    case MachineKind::other:
      return 0x0000;
  }
  return 0x0000;
}

bool is_hires(MachineKind kind) {
  return kind == MachineKind::hires;
}

Machine::Machine(const Config& config)
    : config_(config),
      impl_(std::make_unique<Impl>(*this)),
      graphics_(std::make_unique<GraphicsDevice>(*this, is_hires(config.kind), impl_->video_watch)),
      ram_(impl_->ram.get()),
      shown_changed_(&graphics_->change_flag()),
      watch_(&impl_->video_watch) {
  // The reset jump at FFFF:0000: JMP FAR seg:0000, the segment telling the kinds apart.
  const uint32_t reset = FarPtr{layout::RESET_SEG, 0}.linear();
  store_byte(impl_->ram[reset], 0xEA);
  store_byte(impl_->ram[reset + 1], 0x00);
  store_byte(impl_->ram[reset + 2], 0x00);
  const uint16_t seg = reset_segment(config_.kind);
  store_byte(impl_->ram[reset + 3], static_cast<uint8_t>(seg));
  store_byte(impl_->ram[reset + 4], static_cast<uint8_t>(seg >> 8));

  timer_ = std::make_unique<IntervalTimer>(*this, config_.clock);
  trace_ = std::make_unique<Trace>(*this);
  ems_ = std::make_unique<EmsManager>(*this, config_.ems_pages);
  impl_->build_map(config_.kind);
  mark_pages();
  impl_->install_services();
  keyboard_ = std::make_unique<Keyboard>(*this);
  text_ = std::make_unique<TextScreen>(&impl_->video_watch);
}

Machine::~Machine() {
  timer_->stop();
  keyboard_->interrupt();
  // A test that ends with interrupts disabled leaves the lock with its own thread.
  if (!impl_->interrupts_enabled.load() && !in_interrupt) {
    impl_->interrupts_enabled.store(true);
    impl_->interrupt_lock.unlock();
  }
  keyboard_.reset();
}

// --- memory ------------------------------------------------------------------

void Machine::mark_pages() {
  static_assert(PAGES << PAGE_SHIFT == MEMORY_BYTES);
  for (uint32_t n = 0; n < PAGES; ++n) {
    const uint32_t first = n << PAGE_SHIFT;
    const uint32_t last = first + (1u << PAGE_SHIFT) - 1;
    const bool device =
        std::any_of(impl_->regions.begin(), impl_->regions.end(),
                    [&](const MemoryRegion& r) { return r.first <= last && r.last >= first; });
    page_[n] = device ? Page::device : in_standard_plane(first) ? Page::shown : Page::ram;
  }
}

uint8_t Machine::read8_mapped(uint32_t linear) const {
  for (const MemoryRegion& r : impl_->regions) {
    if (linear >= r.first && linear <= r.last) return r.read(const_cast<Machine&>(*this), linear);
  }
  return load_byte(impl_->ram[linear]);
}

void Machine::write8_mapped(uint32_t linear, uint8_t value) {
  for (const MemoryRegion& r : impl_->regions) {
    if (linear >= r.first && linear <= r.last) {
      r.write(*this, linear, value);
      return;
    }
  }
  store_byte(impl_->ram[linear], value);
  if (in_standard_plane(linear)) graphics_->changed();
}

void Machine::xor8_mapped(uint32_t linear, uint8_t value) {
  write8_mapped(linear, static_cast<uint8_t>(read8_mapped(linear) ^ value));
}

uint16_t Machine::peek16(FarPtr p) const {
  const FarPtr high{p.seg, static_cast<uint16_t>(p.off + 1)};
  return static_cast<uint16_t>(peek(p) | (peek(high) << 8));
}

void Machine::poke16(FarPtr p, uint16_t value) {
  poke(p, static_cast<uint8_t>(value));
  poke(FarPtr{p.seg, static_cast<uint16_t>(p.off + 1)}, static_cast<uint8_t>(value >> 8));
}

namespace {

// The monitor samples the shown planes while the player writes them, so
// their bytes are copied one relaxed atomic at a time; the other spans' bytes
// are touched by the player's thread alone (nothing else reads plain RAM or
// an EMS page) and are copied whole.
void copy_out(const Machine::Span& s, uint8_t* dst, size_t n) {
  if (!s.shown) {
    std::memcpy(dst, s.bytes, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) dst[i] = load_byte(s.bytes[i]);
}

void copy_in(const Machine::Span& s, const uint8_t* src, size_t n) {
  if (!s.shown) {
    std::memcpy(s.bytes, src, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) store_byte(s.bytes[i], src[i]);
}

}  // namespace

Machine::Span Machine::span(uint32_t linear) const {
  linear &= MEMORY_MASK;
  const uint32_t first_page = linear >> PAGE_SHIFT;
  const Page kind = page_[first_page];
  if (kind == Page::device) {
    for (const MemoryRegion& r : impl_->regions) {
      if (linear < r.first || linear > r.last) continue;
      if (r.span == nullptr) return {};
      uint32_t length = 0;
      uint8_t* bytes = r.span(const_cast<Machine&>(*this), linear, length);
      if (bytes == nullptr) return {};
      return {bytes, std::min(length, r.last - linear + 1), false};
    }
    return {};
  }
  uint32_t end_page = first_page + 1;
  while (end_page < PAGES && page_[end_page] == kind) ++end_page;
  return {&ram_[linear], (end_page << PAGE_SHIFT) - linear, kind == Page::shown};
}

void Machine::read_block(FarPtr p, uint8_t* dst, size_t n) const {
  uint32_t linear = p.linear();
  while (n > 0) {
    const Span s = span(linear);
    const size_t run = std::min<size_t>(n, s.length);
    if (run == 0) {
      *dst++ = read8(linear);
      --n;
      linear = (linear + 1) & MEMORY_MASK;
      continue;
    }
    copy_out(s, dst, run);
    dst += run;
    n -= run;
    linear = static_cast<uint32_t>((linear + run) & MEMORY_MASK);
  }
}

void Machine::write_block(FarPtr p, const uint8_t* src, size_t n) {
  uint32_t linear = p.linear();
  bool shown = false;
  while (n > 0) {
    const Span s = span(linear);
    const size_t run = std::min<size_t>(n, s.length);
    if (run == 0) {
      write8(linear, *src++);
      --n;
      linear = (linear + 1) & MEMORY_MASK;
      continue;
    }
    copy_in(s, src, run);
    shown = shown || s.shown;
    src += run;
    n -= run;
    linear = static_cast<uint32_t>((linear + run) & MEMORY_MASK);
  }
  // The monitor is told once for the block, as write8 tells it for a byte.
  if (shown) shown_changed();
}

// --- I/O ports ---------------------------------------------------------------

void Machine::out8(uint16_t port, uint8_t value) {
  trace_->out(port, value);
  for (const PortHandler& h : impl_->ports) {
    if (h.port == port) {
      if (h.write) h.write(*this, value);
      return;
    }
  }
}

uint8_t Machine::in8(uint16_t port) {
  for (const PortHandler& h : impl_->ports) {
    if (h.port == port && h.read) return h.read(*this);
  }
  return 0xFF;
}

// --- software interrupts and far procedures ------------------------------------

FarPtr Machine::vector(uint8_t n) const {
  const uint16_t at = static_cast<uint16_t>(n * 4);
  return FarPtr{peek16(FarPtr{0, static_cast<uint16_t>(at + 2)}), peek16(FarPtr{0, at})};
}

void Machine::set_vector(uint8_t n, FarPtr p) {
  const uint16_t at = static_cast<uint16_t>(n * 4);
  poke16(FarPtr{0, at}, p.off);
  poke16(FarPtr{0, static_cast<uint16_t>(at + 2)}, p.seg);
}

void Machine::int86(uint8_t n, Regs& regs) {
  trace_->interrupt(n, regs);
  call_far(vector(n), regs);
  if (!in_interrupt && impl_->interrupts_enabled.load()) timer_->deliver_due();
}

FarPtr Machine::register_far_proc(std::function<void(Regs&)> proc) {
  std::lock_guard lock(impl_->procs_mutex);
  const FarPtr p{layout::FAR_PROC_SEG, impl_->next_proc_off};
  impl_->next_proc_off = static_cast<uint16_t>(impl_->next_proc_off + 4);
  impl_->procs[p.linear()] = std::move(proc);
  return p;
}

void Machine::register_far_proc_at(FarPtr p, std::function<void(Regs&)> proc) {
  std::lock_guard lock(impl_->procs_mutex);
  impl_->procs[p.linear()] = std::move(proc);
}

void Machine::call_far(FarPtr p, Regs& regs) {
  std::function<void(Regs&)> proc;
  {
    std::lock_guard lock(impl_->procs_mutex);
    const auto it = impl_->procs.find(p.linear());
    if (it == impl_->procs.end()) return;
    proc = it->second;
  }
  proc(regs);
}

void Machine::call_far(FarPtr p) {
  Regs regs{};
  call_far(p, regs);
}

// --- the interrupt flag and the interrupt lock -----------------------------------

uint16_t Machine::save_flags() const {
  if (in_interrupt) return 0;
  return impl_->interrupts_enabled.load() ? FLAG_IF : 0;
}

void Machine::cli() {
  if (in_interrupt || !impl_->interrupts_enabled.load()) return;
  impl_->interrupt_lock.lock();
  impl_->interrupts_enabled.store(false);
}

void Machine::sti() {
  if (in_interrupt) return;
  if (!impl_->interrupts_enabled.load()) {
    impl_->interrupts_enabled.store(true);
    impl_->interrupt_lock.unlock();
  }
  timer_->deliver_due();
}

void Machine::restore_flags(uint16_t flags) {
  if (flags & FLAG_IF) {
    sti();
  } else {
    cli();
  }
}

void Machine::run_as_interrupt(const std::function<void()>& fn) {
  if (in_interrupt) {  // already inside one: no nesting of the lock
    fn();
    return;
  }
  std::lock_guard lock(impl_->interrupt_lock);
  in_interrupt = true;
  try {
    fn();
  } catch (...) {
    in_interrupt = false;
    throw;
  }
  in_interrupt = false;
}

// --- video state ---------------------------------------------------------------

uint64_t Machine::video_generation() const {
  return graphics_->generation() + text_->generation();
}

VideoWatch& Machine::video_watch() {
  return impl_->video_watch;
}

void Machine::read_ram(uint32_t linear, uint8_t* dst, size_t n) const {
  uint8_t* ram = impl_->ram.get();
  while (n > 0) {
    linear &= MEMORY_MASK;
    const size_t run = std::min<size_t>(n, MEMORY_BYTES - linear);
    for (size_t i = 0; i < run; ++i) dst[i] = load_byte(ram[linear + i]);
    dst += run;
    n -= run;
    linear += static_cast<uint32_t>(run);
  }
}

}  // namespace pc98
