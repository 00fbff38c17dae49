// The expanded memory manager (LIM EMS) at int 67h, functions 40h to 45h,
// installed as a device driver whose header, with "EMMXXXX0" at offset 10,
// sits at the segment of the int 67h vector. Logical pages of 16 KB are
// banked into the four physical pages of the page frame at D000h.
#pragma once

#include <cstdint>
#include <vector>

#include "pc98/machine.h"

namespace pc98 {

// LIM status codes (AH).
namespace ems_status {
constexpr uint8_t OK = 0x00;
constexpr uint8_t SOFTWARE_FAULT = 0x80;
constexpr uint8_t HARDWARE_FAULT = 0x81;
constexpr uint8_t INVALID_HANDLE = 0x83;
constexpr uint8_t UNDEFINED_FUNCTION = 0x84;
constexpr uint8_t NO_HANDLES = 0x85;
constexpr uint8_t NOT_ENOUGH_PAGES = 0x87;   // more than the manager has in all
constexpr uint8_t NOT_ENOUGH_FREE = 0x88;    // more than are free now
constexpr uint8_t ZERO_PAGES = 0x89;
constexpr uint8_t LOGICAL_PAGE_RANGE = 0x8A;
constexpr uint8_t PHYSICAL_PAGE_RANGE = 0x8B;
}  // namespace ems_status

class EmsManager {
 public:
  EmsManager(Machine& machine, uint16_t total_pages);

  bool installed() const;
  uint16_t total_pages() const;
  uint16_t free_pages() const;
  // Handles still allocated (the host reports one left at exit).
  int open_handles() const;
  bool handle_allocated(uint16_t handle) const;

  // Tests can make a function answer a fault status instead (0: normal).
  void force_status(uint8_t function_ah, uint8_t status);

  // The int 67h service.
  void service(Regs& regs);

  // The page frame as the memory map sees it: offset within D000:0000..FFFF.
  uint8_t frame_read(uint32_t frame_offset) const;
  void frame_write(uint32_t frame_offset, uint8_t value);

 private:
  struct Handle;
  Machine& machine_;
  uint16_t total_pages_;
  std::vector<uint8_t> storage_;           // total_pages x 16 KB
  std::vector<int32_t> page_owner_;        // handle owning each page, -1 free
  std::vector<std::vector<uint16_t>> handles_;  // per handle: its pages; empty + !alive: free
  std::vector<bool> handle_alive_;
  std::array<int32_t, 4> mapped_{-1, -1, -1, -1};  // storage page per physical page
  std::array<uint8_t, 256> forced_{};
};

}  // namespace pc98
