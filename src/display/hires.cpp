// The high-resolution machine's back end.
//
// Graphics window C000:0000-7CFF shows one plane at a time. Plane-select
// register at C000:FF81:
//   for reads:  bits 7-6 = hardware plane n (0..3)
//   for writes: bit n    = hardware plane n
// Palette: int 92h AH=83h with DS:DI at an 8-byte block. Timer: int 97h
// AH=00h with DS:DI at a 10-byte block naming the completion and the count.
#include "display/hires.h"

#include "display/plane_address.h"
#include "dos/dos.h"
#include "pc98/machine.h"

namespace dyr {

const std::array<uint8_t, 16> hires_colour_map = {0, 4,  1, 5,  2,  6,  3,  7,
                                                  8, 12, 9, 13, 10, 14, 11, 15};

namespace {

constexpr uint16_t PORT_0404 = 0x0404;
constexpr uint8_t INT_GRAPHICS_SERVICE = 0x92;
constexpr uint8_t INT_TIMER_SERVICE = 0x97;

constexpr pc98::FarPtr PLANE_SELECT{pc98::layout::HIRES_WINDOW_SEG, pc98::layout::HIRES_SELECT_OFF};
constexpr pc98::FarPtr REGISTER_FF82{pc98::layout::HIRES_WINDOW_SEG, pc98::layout::HIRES_FF82_OFF};

constexpr uint16_t PALETTE_BLOCK_BYTES = 8;
constexpr uint16_t TIMER_BLOCK_BYTES = 10;

// A block reserved in the caller's stack frame for the duration of one
// service call. Whatever the stack held there stays until it is written.
class StackBlock {
 public:
  StackBlock(Playback& pb, uint16_t bytes)
      : pb_(pb), bytes_(bytes), offset_(static_cast<uint16_t>(pb.hires.stack_pointer - bytes)) {
    pb.hires.stack_pointer = offset_;
  }
  ~StackBlock() { pb_.hires.stack_pointer = static_cast<uint16_t>(offset_ + bytes_); }
  StackBlock(const StackBlock&) = delete;
  StackBlock& operator=(const StackBlock&) = delete;

  pc98::FarPtr at(uint16_t i) const {
    return pc98::FarPtr{pc98::layout::STACK_SEG, static_cast<uint16_t>(offset_ + i)};
  }
  void put8(uint16_t i, uint8_t v) const { pb_.machine.poke(at(i), v); }
  void put16(uint16_t i, uint16_t v) const { pb_.machine.poke16(at(i), v); }
  // A service call with only AH and DS:DI set, DS:DI at this block.
  void call(uint8_t interrupt, uint8_t ah) const {
    pc98::Regs r{};
    r.set_ah(ah);
    r.ds = pc98::layout::STACK_SEG;
    r.di = offset_;
    pb_.machine.int86(interrupt, r);
  }

 private:
  Playback& pb_;
  uint16_t bytes_;
  uint16_t offset_;
};

pc98::FarPtr window_byte(uint16_t a) {
  return pc98::FarPtr{pc98::layout::HIRES_WINDOW_SEG, a};
}

uint8_t read_select(uint8_t m) {
  return static_cast<uint8_t>((3 - m) * 64);
}
uint8_t write_select(uint8_t m) {
  return static_cast<uint8_t>(8 >> m);
}

}  // namespace

void init_hires_display(Playback& pb) {
  uint8_t* const map = pb.hires.plane_map;
  map[0] = 0;
  map[1] = 2;
  map[2] = 3;
  map[3] = 1;

  pc98::Machine& m = pb.machine;
  pb.hires.expired_address = register_frame_timer_expired(pb);

  m.out8(PORT_0404, 0x00);
  pc98::Regs query{};
  query.set_ah(0xF8);
  m.int86(INT_GRAPHICS_SERVICE, query);
  if (query.al() != 1) {
    pc98::Regs set{};
    set.set_ah(0xF9);
    set.set_al(0xFF);
    m.int86(INT_GRAPHICS_SERVICE, set);
  }
  m.poke(REGISTER_FF82, 0x67);
  dos::console_write(pb.dos, "\033[1v");

  OperationSlots& slots = pb.display.slots;
  slots.start_frame_timer = hires_start_frame_timer;
  slots.xor_plane_byte = hires_xor_plane_byte;
  slots.put_plane_byte = hires_put_plane_byte;
  slots.set_palette_entry = hires_set_palette_entry;
  pb.display.plane_slots = PlaneSlots::other;
}

void hires_put_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value) {
  uint16_t a = 0;
  if (!plane_address(pb, plane, offset, a)) return;
  pc98::Machine& m = pb.machine;
  m.poke(PLANE_SELECT, write_select(pb.hires.plane_map[plane]));
  m.poke(window_byte(a), value);
}

void hires_xor_plane_byte(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value) {
  uint16_t a = 0;
  if (!plane_address(pb, plane, offset, a)) return;
  pc98::Machine& m = pb.machine;
  const uint8_t map = pb.hires.plane_map[plane];
  m.poke(PLANE_SELECT, read_select(map));
  const uint8_t old = m.peek(window_byte(a));
  m.poke(PLANE_SELECT, write_select(map));
  m.poke(window_byte(a), static_cast<uint8_t>(old ^ value));
}

void hires_set_palette_entry(Playback& pb, uint16_t index, ColourRecord colour) {
  // Only the low four bits of a level survive the shift into one byte.
  const StackBlock block(pb, PALETTE_BLOCK_BYTES);
  block.put16(0, 6);
  block.put16(2, hires_colour_map[index & 15]);
  // Byte 4 is not written.
  block.put8(5, static_cast<uint8_t>(colour.red << 4));
  block.put8(6, static_cast<uint8_t>(colour.green << 4));
  block.put8(7, static_cast<uint8_t>(colour.blue << 4));
  block.call(INT_GRAPHICS_SERVICE, 0x83);
}

void hires_start_frame_timer(Playback& pb, uint16_t count) {
  // The service takes the completion's address and the count at the call.
  const StackBlock block(pb, TIMER_BLOCK_BYTES);
  const pc98::FarPtr expired_address = pb.hires.expired_address;
  block.put8(0, 1);
  block.put8(1, 0);
  block.put16(2, expired_address.off);
  block.put16(4, expired_address.seg);
  block.put16(6, 0);
  block.put16(8, count);
  block.call(INT_TIMER_SERVICE, 0x00);
}

}  // namespace dyr
