// The standard machine's back end (its plane operations are inline, in
// standard_planes.h).
//
// Graphics memory: four planes at fixed segments, 80 bytes x 400 lines each.
// Analog palette: A8h palette number, ACh red, AAh green, AEh blue (4 bits).
// Display mode register 6Ah: 01h selects 16-colour analog mode.
// Timer BIOS int 1Ch AH=02h: one-shot interval of CX x 10 ms that calls the
// interrupt routine at ES:BX.
#include "display/standard.h"

#include "dos/dos.h"
#include "pc98/machine.h"

namespace dyr {

pc98::FarPtr plane_base[4];
uint32_t standard_detail::plane_linear[4];
std::atomic<uint32_t> pending_completion{0};

namespace {

constexpr uint16_t PORT_PALETTE_NUMBER = 0xA8;
constexpr uint16_t PORT_PALETTE_GREEN = 0xAA;
constexpr uint16_t PORT_PALETTE_RED = 0xAC;
constexpr uint16_t PORT_PALETTE_BLUE = 0xAE;
constexpr uint16_t PORT_DISPLAY_MODE = 0x6A;

constexpr uint8_t INT_CRT_BIOS = 0x18;
constexpr uint8_t INT_TIMER_BIOS = 0x1C;

// The far addresses the two routines were given at start-up.
pc98::FarPtr handler_address;
pc98::FarPtr expired_address;

constexpr uint32_t pack(pc98::FarPtr p) {
  return uint32_t{p.seg} << 16 | p.off;
}
constexpr pc98::FarPtr unpack(uint32_t v) {
  return pc98::FarPtr{static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v)};
}

// The interrupt routine handed to the timer BIOS: takes the pending
// completion, so that one registration yields one call, and calls it.
void interval_timer_handler(pc98::Regs&) {
  const uint32_t taken = pending_completion.exchange(0);
  if (taken != 0) pc98::machine().call_far(unpack(taken));
}

}  // namespace

void init_standard_display() {
  plane_base[0] = pc98::FarPtr{pc98::layout::STD_PLANE_INTENSITY_SEG, 0};
  plane_base[1] = pc98::FarPtr{pc98::layout::STD_PLANE_GREEN_SEG, 0};
  plane_base[2] = pc98::FarPtr{pc98::layout::STD_PLANE_RED_SEG, 0};
  plane_base[3] = pc98::FarPtr{pc98::layout::STD_PLANE_BLUE_SEG, 0};
  for (int p = 0; p < 4; ++p) standard_detail::plane_linear[p] = plane_base[p].linear();

  pc98::Machine& m = pc98::machine();
  handler_address = m.register_far_proc(interval_timer_handler);
  expired_address = m.register_far_proc(frame_timer_expired);

  pc98::Regs start{};  // start the graphics display
  start.set_ah(0x40);
  m.int86(INT_CRT_BIOS, start);
  pc98::Regs mode{};  // 640 x 400 colour, all 400 lines
  mode.set_ah(0x42);
  mode.set_ch(0xC0);
  m.int86(INT_CRT_BIOS, mode);
  m.out8(PORT_DISPLAY_MODE, 0x01);
  dos::console_write("\033[>5h");  // hide the cursor

  display.slots.start_frame_timer = standard_start_frame_timer;
  display.slots.xor_plane_byte = standard_xor_plane_byte;
  display.slots.put_plane_byte = standard_put_plane_byte;
  display.slots.set_palette_entry = standard_set_palette_entry;
}

void standard_set_palette_entry(uint16_t index, ColourRecord colour) {
  pc98::Machine& m = pc98::machine();
  m.out8(PORT_PALETTE_NUMBER, static_cast<uint8_t>(index));
  m.out8(PORT_PALETTE_RED, colour.red);
  m.out8(PORT_PALETTE_GREEN, colour.green);
  m.out8(PORT_PALETTE_BLUE, colour.blue);
}

void standard_start_frame_timer(uint16_t count) {
  set_interval_timer(count, expired_address);
}

void set_interval_timer(uint16_t count, pc98::FarPtr completion) {
  pc98::Machine& m = pc98::machine();
  // With interrupts off across both steps the handler can neither meet a
  // half-registered completion nor run before it is registered.
  const uint16_t flags = m.save_flags();
  m.cli();
  pending_completion.store(pack(completion));
  pc98::Regs r{};
  r.set_ah(0x02);
  r.cx = count;
  r.es = handler_address.seg;
  r.bx = handler_address.off;
  m.int86(INT_TIMER_BIOS, r);
  m.restore_flags(flags);
}

pc98::FarPtr interval_timer_handler_address() {
  return handler_address;
}
pc98::FarPtr standard_frame_timer_expired_address() {
  return expired_address;
}

void reset_standard_state() {
  for (pc98::FarPtr& p : plane_base) p = pc98::FarPtr{};
  for (uint32_t& p : standard_detail::plane_linear) p = 0;
  pending_completion.store(0);
  handler_address = pc98::FarPtr{};
  expired_address = pc98::FarPtr{};
}

}  // namespace dyr
