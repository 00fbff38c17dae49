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

namespace {

constexpr uint16_t PORT_PALETTE_NUMBER = 0xA8;
constexpr uint16_t PORT_PALETTE_GREEN = 0xAA;
constexpr uint16_t PORT_PALETTE_RED = 0xAC;
constexpr uint16_t PORT_PALETTE_BLUE = 0xAE;
constexpr uint16_t PORT_DISPLAY_MODE = 0x6A;

constexpr uint8_t INT_CRT_BIOS = 0x18;
constexpr uint8_t INT_TIMER_BIOS = 0x1C;

constexpr uint32_t pack(pc98::FarPtr p) {
  return uint32_t{p.seg} << 16 | p.off;
}
constexpr pc98::FarPtr unpack(uint32_t v) {
  return pc98::FarPtr{static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v)};
}

// The interrupt routine handed to the timer BIOS: takes the pending
// completion, so that one registration yields one call, and calls it.
void interval_timer_handler(Playback& pb) {
  const uint32_t taken = pb.standard.pending_completion.exchange(0);
  if (taken != 0) pb.machine.call_far(unpack(taken));
}

}  // namespace

void init_standard_display(Playback& pb) {
  StandardBackend& b = pb.standard;
  b.plane_base[0] = pc98::FarPtr{pc98::layout::STD_PLANE_INTENSITY_SEG, 0};
  b.plane_base[1] = pc98::FarPtr{pc98::layout::STD_PLANE_GREEN_SEG, 0};
  b.plane_base[2] = pc98::FarPtr{pc98::layout::STD_PLANE_RED_SEG, 0};
  b.plane_base[3] = pc98::FarPtr{pc98::layout::STD_PLANE_BLUE_SEG, 0};
  for (int p = 0; p < 4; ++p) b.plane_linear[p] = b.plane_base[p].linear();

  pc98::Machine& m = pb.machine;
  b.handler_address = m.register_far_proc([&pb](pc98::Regs&) { interval_timer_handler(pb); });
  b.expired_address = register_frame_timer_expired(pb);

  pc98::Regs start{};  // start the graphics display
  start.set_ah(0x40);
  m.int86(INT_CRT_BIOS, start);
  pc98::Regs mode{};  // 640 x 400 colour, all 400 lines
  mode.set_ah(0x42);
  mode.set_ch(0xC0);
  m.int86(INT_CRT_BIOS, mode);
  m.out8(PORT_DISPLAY_MODE, 0x01);
  dos::console_write(pb.dos, "\033[>5h");  // hide the cursor

  OperationSlots& slots = pb.display.slots;
  slots.start_frame_timer = standard_start_frame_timer;
  slots.xor_plane_byte = standard_xor_plane_byte;
  slots.put_plane_byte = standard_put_plane_byte;
  slots.set_palette_entry = standard_set_palette_entry;
  pb.display.plane_slots = PlaneSlots::standard;
}

void standard_set_palette_entry(Playback& pb, uint16_t index, ColourRecord colour) {
  pc98::Machine& m = pb.machine;
  m.out8(PORT_PALETTE_NUMBER, static_cast<uint8_t>(index));
  m.out8(PORT_PALETTE_RED, colour.red);
  m.out8(PORT_PALETTE_GREEN, colour.green);
  m.out8(PORT_PALETTE_BLUE, colour.blue);
}

void standard_start_frame_timer(Playback& pb, uint16_t count) {
  set_interval_timer(pb, count, pb.standard.expired_address);
}

void set_interval_timer(Playback& pb, uint16_t count, pc98::FarPtr completion) {
  pc98::Machine& m = pb.machine;
  // With interrupts off across both steps the handler can neither meet a
  // half-registered completion nor run before it is registered.
  const uint16_t flags = m.save_flags();
  m.cli();
  pb.standard.pending_completion.store(pack(completion));
  pc98::Regs r{};
  r.set_ah(0x02);
  r.cx = count;
  r.es = pb.standard.handler_address.seg;
  r.bx = pb.standard.handler_address.off;
  m.int86(INT_TIMER_BIOS, r);
  m.restore_flags(flags);
}

}  // namespace dyr
