// The expanded memory manager (LIM EMS) at int 67h, functions 40h to 45h,
// installed as a device driver whose header, with "EMMXXXX0" at offset 10,
// sits at the segment of the int 67h vector. Logical pages of 16 KB are
// banked into the four physical pages of the page frame at D000h.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
constexpr uint8_t NOT_ENOUGH_PAGES = 0x87;  // more than the manager has in all
constexpr uint8_t NOT_ENOUGH_FREE = 0x88;   // more than are free now
constexpr uint8_t ZERO_PAGES = 0x89;
constexpr uint8_t LOGICAL_PAGE_RANGE = 0x8A;
constexpr uint8_t PHYSICAL_PAGE_RANGE = 0x8B;
}  // namespace ems_status

// Function by function (AH; the status comes back in AH; no state changes
// on an error):
//   40h  status: 00h
//   41h  BX = page frame segment (D000h)
//   42h  BX = free pages, DX = all pages
//   43h  BX pages -> DX handle. 89h for zero pages, 87h for more than the
//        manager has, 88h for more than are free, 85h when no handle is left
//   44h  AL physical page, BX logical page (FFFFh unmaps), DX handle.
//        8Bh for a physical page above 3, then 83h for a handle not
//        allocated, then 8Ah for a logical page the handle does not have
//   45h  DX handle: its pages are freed and unmapped. 83h when not allocated
//   any other: 84h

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
  // The bytes of the page mapped where frame_offset lies, from there to the
  // end of its physical page (length); nullptr when none is mapped.
  uint8_t* frame_span(uint32_t frame_offset, uint32_t& length) const;

 private:
  uint8_t get_status(Regs& regs);
  uint8_t get_page_frame(Regs& regs);
  uint8_t get_page_counts(Regs& regs);
  uint8_t allocate_pages(Regs& regs);
  uint8_t map_page(Regs& regs);
  uint8_t deallocate_pages(Regs& regs);
  bool valid_handle_locked(uint16_t handle) const;
  void install();

  static constexpr int PHYSICAL_PAGES = 4;
  static constexpr uint32_t PAGE_BYTES = 0x4000;
  static constexpr size_t MAX_HANDLES = 255;  // handle 0 is the system's and never given out

  struct Handle {
    bool allocated = false;
    std::vector<uint16_t> pages;  // logical page -> page of the manager
  };

  Machine& machine_;
  uint16_t total_pages_ = 0;
  mutable std::mutex mutex_;                         // the bookkeeping; page bytes are atomic
  std::vector<std::unique_ptr<uint8_t[]>> storage_;  // per page, while it is allocated
  std::vector<bool> page_free_;
  uint16_t free_pages_ = 0;
  std::vector<Handle> handles_;                                 // by handle number
  std::array<std::atomic<uint8_t*>, PHYSICAL_PAGES> mapped_{};  // bytes behind each physical page
  std::array<std::atomic<uint8_t>, 256> forced_{};
};

}  // namespace pc98
