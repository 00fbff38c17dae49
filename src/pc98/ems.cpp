// The expanded memory manager. Installed as a character device driver whose
// header lies at EMS_DRIVER_SEG:0000, where a program looks for it through
// the segment of the int 67h vector:
//   +0   dword  next driver (FFFF:FFFF, the last)
//   +4   word   attribute C000h (character device, IOCTL)
//   +6   word   strategy entry    } a far return at +16h
//   +8   word   interrupt entry   }
//   +10  8 bytes device name "EMMXXXX0"
//   +12h the int 67h entry
#include "pc98/ems.h"

#include <algorithm>
#include <cstring>

#include "pc98/relaxed_byte.h"

namespace pc98 {

namespace {

constexpr char DEVICE_NAME[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr uint16_t NAME_OFF = 10;
constexpr uint16_t INT67_ENTRY_OFF = 0x12;
constexpr uint16_t DRIVER_STUB_OFF = 0x16;
constexpr uint8_t INT_EMS = 0x67;
constexpr uint16_t UNMAP_PAGE = 0xFFFF;

}  // namespace

EmsManager::EmsManager(Machine& machine, uint16_t total_pages)
    : machine_(machine),
      total_pages_(total_pages),
      storage_(total_pages),
      page_free_(total_pages, true),
      free_pages_(total_pages),
      handles_(1) {
  for (auto& p : mapped_) p.store(nullptr);
  if (installed()) install();
}

void EmsManager::install() {
  const uint16_t seg = layout::EMS_DRIVER_SEG;
  machine_.poke16(FarPtr{seg, 0}, 0xFFFF);
  machine_.poke16(FarPtr{seg, 2}, 0xFFFF);
  machine_.poke16(FarPtr{seg, 4}, 0xC000);
  machine_.poke16(FarPtr{seg, 6}, DRIVER_STUB_OFF);
  machine_.poke16(FarPtr{seg, 8}, DRIVER_STUB_OFF);
  for (uint16_t i = 0; i < 8; ++i) {
    machine_.poke(FarPtr{seg, static_cast<uint16_t>(NAME_OFF + i)},
                  static_cast<uint8_t>(DEVICE_NAME[i]));
  }
  machine_.poke(FarPtr{seg, INT67_ENTRY_OFF}, 0xCF);  // IRET, for the look of it
  machine_.poke(FarPtr{seg, DRIVER_STUB_OFF}, 0xCB);  // RETF
  const FarPtr entry{seg, INT67_ENTRY_OFF};
  machine_.register_far_proc_at(entry, [this](Regs& regs) { service(regs); });
  machine_.set_vector(INT_EMS, entry);
}

bool EmsManager::installed() const {
  return total_pages_ > 0;
}

uint16_t EmsManager::total_pages() const {
  return total_pages_;
}

uint16_t EmsManager::free_pages() const {
  std::lock_guard lock(mutex_);
  return free_pages_;
}

int EmsManager::open_handles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.allocated; }));
}

bool EmsManager::handle_allocated(uint16_t handle) const {
  std::lock_guard lock(mutex_);
  return valid_handle_locked(handle);
}

bool EmsManager::valid_handle_locked(uint16_t handle) const {
  return handle < handles_.size() && handles_[handle].allocated;
}

void EmsManager::force_status(uint8_t function_ah, uint8_t status) {
  forced_[function_ah].store(status);
}

void EmsManager::service(Regs& regs) {
  const uint8_t function = regs.ah();
  uint8_t status = forced_[function].load();
  if (status == ems_status::OK) {
    switch (function) {
      case 0x40:
        status = get_status(regs);
        break;
      case 0x41:
        status = get_page_frame(regs);
        break;
      case 0x42:
        status = get_page_counts(regs);
        break;
      case 0x43:
        status = allocate_pages(regs);
        break;
      case 0x44:
        status = map_page(regs);
        break;
      case 0x45:
        status = deallocate_pages(regs);
        break;
      default:
        status = ems_status::UNDEFINED_FUNCTION;
        break;
    }
  }
  regs.set_ah(status);
}

// 40h: the manager works.
uint8_t EmsManager::get_status(Regs&) {
  return ems_status::OK;
}

// 41h: BX = the page frame's segment.
uint8_t EmsManager::get_page_frame(Regs& regs) {
  regs.bx = layout::EMS_FRAME_SEG;
  return ems_status::OK;
}

// 42h: BX = free pages, DX = all pages.
uint8_t EmsManager::get_page_counts(Regs& regs) {
  std::lock_guard lock(mutex_);
  regs.bx = free_pages_;
  regs.dx = total_pages_;
  return ems_status::OK;
}

// 43h: BX pages for a new handle, returned in DX. Zero pages is refused, as
// LIM 4.0 does for this function (its function 5Ah would allow it).
uint8_t EmsManager::allocate_pages(Regs& regs) {
  const uint16_t count = regs.bx;
  std::lock_guard lock(mutex_);
  if (count == 0) return ems_status::ZERO_PAGES;
  if (count > total_pages_) return ems_status::NOT_ENOUGH_PAGES;
  if (count > free_pages_) return ems_status::NOT_ENOUGH_FREE;
  size_t handle = 1;
  while (handle < handles_.size() && handles_[handle].allocated) ++handle;
  if (handle > MAX_HANDLES) return ems_status::NO_HANDLES;
  if (handle == handles_.size()) handles_.emplace_back();

  Handle& h = handles_[handle];
  h.allocated = true;
  h.pages.clear();
  for (uint16_t page = 0; h.pages.size() < count; ++page) {
    if (!page_free_[page]) continue;
    page_free_[page] = false;
    storage_[page] = std::make_unique<uint8_t[]>(PAGE_BYTES);
    h.pages.push_back(page);
  }
  free_pages_ = static_cast<uint16_t>(free_pages_ - count);
  regs.dx = static_cast<uint16_t>(handle);
  return ems_status::OK;
}

// 44h: logical page BX of handle DX into physical page AL; BX = FFFFh unmaps it.
uint8_t EmsManager::map_page(Regs& regs) {
  const uint8_t physical = regs.al();
  const uint16_t logical = regs.bx;
  const uint16_t handle = regs.dx;
  std::lock_guard lock(mutex_);
  if (physical >= PHYSICAL_PAGES) return ems_status::PHYSICAL_PAGE_RANGE;
  if (!valid_handle_locked(handle)) return ems_status::INVALID_HANDLE;
  if (logical == UNMAP_PAGE) {
    mapped_[physical].store(nullptr);
    return ems_status::OK;
  }
  const Handle& h = handles_[handle];
  if (logical >= h.pages.size()) return ems_status::LOGICAL_PAGE_RANGE;
  mapped_[physical].store(storage_[h.pages[logical]].get());
  return ems_status::OK;
}

// 45h: frees handle DX and its pages; a physical page showing one of them is unmapped.
uint8_t EmsManager::deallocate_pages(Regs& regs) {
  const uint16_t handle = regs.dx;
  std::lock_guard lock(mutex_);
  if (!valid_handle_locked(handle)) return ems_status::INVALID_HANDLE;
  Handle& h = handles_[handle];
  for (uint16_t page : h.pages) {
    for (auto& m : mapped_) {
      uint8_t* expected = storage_[page].get();
      m.compare_exchange_strong(expected, nullptr);
    }
    storage_[page].reset();
    page_free_[page] = true;
  }
  free_pages_ = static_cast<uint16_t>(free_pages_ + h.pages.size());
  h.pages.clear();
  h.allocated = false;
  return ems_status::OK;
}

uint8_t EmsManager::frame_read(uint32_t frame_offset) const {
  uint8_t* page = mapped_[(frame_offset / PAGE_BYTES) % PHYSICAL_PAGES].load();
  if (!page) return 0xFF;
  return load_byte(page[frame_offset % PAGE_BYTES]);
}

void EmsManager::frame_write(uint32_t frame_offset, uint8_t value) {
  uint8_t* page = mapped_[(frame_offset / PAGE_BYTES) % PHYSICAL_PAGES].load();
  if (!page) return;
  store_byte(page[frame_offset % PAGE_BYTES], value);
}

uint8_t* EmsManager::frame_span(uint32_t frame_offset, uint32_t& length) const {
  uint8_t* page = mapped_[(frame_offset / PAGE_BYTES) % PHYSICAL_PAGES].load();
  if (!page) return nullptr;
  length = PAGE_BYTES - frame_offset % PAGE_BYTES;
  return page + frame_offset % PAGE_BYTES;
}

}  // namespace pc98
