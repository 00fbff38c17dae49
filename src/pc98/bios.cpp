// The ROM services, host procedures installed at their interrupt vectors at
// power-on: the CRT BIOS (18h) and the timer BIOS (1Ch) on every machine, the
// graphics service (92h) and the timer service (97h) on the high-resolution
// machine. The expanded memory manager (67h) installs itself (ems.cpp).
#include "pc98/graphics.h"
#include "pc98/machine_impl.h"
#include "pc98/timer.h"

namespace pc98 {

namespace {

constexpr uint8_t INT_CRT_BIOS = 0x18;
constexpr uint8_t INT_TIMER_BIOS = 0x1C;
constexpr uint8_t INT_HIRES_GRAPHICS = 0x92;
constexpr uint8_t INT_HIRES_TIMER = 0x97;

// CRT BIOS, int 18h, and the high-resolution graphics service, int 92h: the
// graphics device's.
void crt_bios(Machine& m, Regs& regs) {
  m.graphics().crt_bios(regs);
}
void hires_graphics(Machine& m, Regs& regs) {
  m.graphics().hires_graphics(regs);
}

// Timer BIOS, int 1Ch.
//   AH=02h  one-shot interval of CX ticks of 10 ms; at its end the interrupt
//           routine at ES:BX is called
void timer_bios(Machine& m, Regs& regs) {
  if (regs.ah() == 0x02) m.timer().start(regs.cx, FarPtr{regs.es, regs.bx});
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
