// The ROM services, host procedures installed at their interrupt vectors at
// power-on: the CRT BIOS (18h) and the timer BIOS (1Ch) on every machine, the
// graphics service (92h) and the timer service (97h) on the high-resolution
// machine. The expanded memory manager (67h) installs itself (ems.cpp).
#include <array>

#include "pc98/machine_impl.h"
#include "pc98/timer.h"
#include "pc98/trace.h"

namespace pc98 {

namespace {

constexpr uint8_t INT_CRT_BIOS = 0x18;
constexpr uint8_t INT_TIMER_BIOS = 0x1C;
constexpr uint8_t INT_HIRES_GRAPHICS = 0x92;
constexpr uint8_t INT_HIRES_TIMER = 0x97;

// Reads a service's parameter block at DS:DI and traces it.
template <size_t N>
std::array<uint8_t, N> read_parameter_block(Machine& m, const Regs& regs) {
  std::array<uint8_t, N> block{};
  m.read_block(FarPtr{regs.ds, regs.di}, block.data(), N);
  m.trace().block(block.data(), N);
  return block;
}

uint16_t word_at(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// CRT BIOS, int 18h.
//   AH=40h  start the graphics display
//   AH=41h  stop the graphics display
//   AH=42h  graphics display mode in CH (C0h: 640x400 colour, all 400 lines)
// Other functions are accepted and do nothing here.
void crt_bios(Machine& m, Regs& regs) {
  MachineState& d = MachineAccess::of(m);
  switch (regs.ah()) {
    case 0x40:
      d.graphics_started.store(true);
      d.video_changed();
      break;
    case 0x41:
      d.graphics_started.store(false);
      d.video_changed();
      break;
    case 0x42:
      d.crt_mode_ch.store(regs.ch());
      d.video_changed();
      break;
    default:
      break;
  }
}

// Timer BIOS, int 1Ch.
//   AH=02h  one-shot interval of CX ticks of 10 ms; at its end the interrupt
//           routine at ES:BX is called
void timer_bios(Machine& m, Regs& regs) {
  if (regs.ah() == 0x02) m.timer().start(regs.cx, FarPtr{regs.es, regs.bx});
}

// High-resolution graphics service, int 92h.
//   AH=F8h  answers AL (the machine's configured value; 1 on a usual machine)
//   AH=F9h  accepted; AL is kept
//   AH=83h  palette: DS:DI at 8 bytes
//             +0 word  6
//             +2 word  hardware colour number (low 4 bits used)
//             +4 byte  not used
//             +5 byte  red   } 8-bit levels:
//             +6 byte  green } a 4-bit level x 16
//             +7 byte  blue  }
void hires_graphics(Machine& m, Regs& regs) {
  MachineState& d = MachineAccess::of(m);
  switch (regs.ah()) {
    case 0xF8:
      regs.set_al(m.config().hires_f8_al);
      break;
    case 0xF9:
      break;
    case 0x83: {
      const auto block = read_parameter_block<8>(m, regs);
      const int colour = word_at(&block[2]) & 15;
      d.hires_palette.red[colour].store(block[5]);
      d.hires_palette.green[colour].store(block[6]);
      d.hires_palette.blue[colour].store(block[7]);
      d.video_changed();
      break;
    }
    default:
      break;
  }
}

// High-resolution timer service, int 97h. Its tick is taken to be the same
// 10 ms as the timer BIOS's.
//   AH=00h  interval: DS:DI at 10 bytes
//             +0 byte  1
//             +1 byte  0
//             +2 word  completion offset   } far-called when the
//             +4 word  completion segment  } count has run out
//             +6 word  0
//             +8 word  count of ticks
//           The address and count are taken at the call; the block may go.
void hires_timer(Machine& m, Regs& regs) {
  if (regs.ah() != 0x00) return;
  const auto block = read_parameter_block<10>(m, regs);
  m.timer().start(word_at(&block[8]), FarPtr{word_at(&block[4]), word_at(&block[2])});
}

}  // namespace

void Machine::Impl::install_services() {
  Machine& m = machine;
  const auto install = [&m](uint8_t n, void (*service)(Machine&, Regs&)) {
    m.set_vector(n, m.register_far_proc([&m, service](Regs& regs) { service(m, regs); }));
  };
  install(INT_CRT_BIOS, crt_bios);
  install(INT_TIMER_BIOS, timer_bios);
  if (is_hires(m.kind())) {
    install(INT_HIRES_GRAPHICS, hires_graphics);
    install(INT_HIRES_TIMER, hires_timer);
  }
}

}  // namespace pc98
