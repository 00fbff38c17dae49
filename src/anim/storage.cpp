// Storage selection and preloading: one far memory block when it fits with
// room to spare, else expanded memory, else the file as it plays. Also the
// expanded memory manager calls (int 67h) and the release at the end.
#include "anim/storage.h"

#include <algorithm>
#include <cstring>

#include "anim/byte_source.h"
#include "anim/header.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "state/records.h"

namespace dyr {

namespace {

constexpr uint32_t FREE_MEMORY_MARGIN = 1000;
constexpr uint8_t SEARCH_NORMAL_FILES = 0;
constexpr uint8_t EMS_INTERRUPT = 0x67;
// The segment word of the int 67h vector in the interrupt vector table.
constexpr pc98::FarPtr EMS_VECTOR_SEGMENT{0x0000, 0x67 * 4 + 2};
// The device name field of the manager's device driver header.
constexpr uint16_t DEVICE_NAME_OFFSET = 10;
constexpr char EMS_DEVICE_NAME[] = "EMMXXXX0";

pc98::Regs ems_call(Playback& pb, uint8_t function, pc98::Regs regs = {}) {
  regs.set_ah(function);
  pb.machine.int86(EMS_INTERRUPT, regs);
  return regs;
}

uint16_t pages_for(int32_t data_size) {
  return static_cast<uint16_t>(data_size / EMS_PAGE_BYTES + 1);
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ems_manager_present(Playback& pb) {
  pc98::Machine& m = pb.machine;
  const uint16_t segment = m.peek16(EMS_VECTOR_SEGMENT);
  for (uint16_t i = 0; i < 8; ++i) {
    const char c =
        static_cast<char>(m.peek(pc98::FarPtr{segment, uint16_t(DEVICE_NAME_OFFSET + i)}));
    if (ascii_upper(c) != EMS_DEVICE_NAME[i]) return false;
  }
  return true;
}

// The far path. The file stream is closed only once the reopen and the block
// have been had, so that a failure of either leaves the file playing from
// byte 102.
void load_far(Playback& pb, uint32_t data_size) {
  const int handle = dos::file_open_read_only(pb.dos, pb.animation_path.c_str());
  if (handle < 0) return;
  bool ok = false;
  const pc98::FarPtr block = dos::far_alloc(pb.dos, data_size, ok);
  if (!ok) {
    dos::file_close(pb.dos, handle);
    return;
  }
  dos::stream_close(pb.dos, pb.source.file);
  pb.source.file = nullptr;
  pb.source.storage_mode = STORE_FAR;
  pb.source.data_size = data_size;
  pb.source.block_start = block;
  pb.source.read_cursor = block;
  pb.source.far_consumed = 0;

  // Only moves the file past the header: the first piece overwrites it.
  dos::file_read_far(pb.dos, handle, block, HEADER_BYTES);
  for (uint32_t offset = 0; data_size > offset; offset += FAR_READ_CHUNK) {
    // Normalised, so a piece never runs over the end of a 64 KB segment; and
    // never more than the block has left, whatever the file holds by now.
    const pc98::FarPtr destination = pc98::FarPtr::from_linear(block.linear() + offset);
    const auto piece =
        static_cast<uint16_t>(std::min<uint32_t>(FAR_READ_CHUNK, data_size - offset));
    dos::file_read_far(pb.dos, handle, destination, piece);
    ++pb.source.preload_reads;
  }
  dos::file_close(pb.dos, handle);
}

void load_ems(Playback& pb, uint32_t data_size) {
  if (ems_open(pb, static_cast<int32_t>(data_size)) != 0) return;
  const int handle = dos::file_open_read_only(pb.dos, pb.animation_path.c_str());
  if (handle < 0) {
    ems_release(pb);
    return;
  }
  dos::stream_close(pb.dos, pb.source.file);
  pb.source.file = nullptr;
  const uint16_t page_count = pages_for(static_cast<int32_t>(data_size));
  pb.source.storage_mode = STORE_EMS;
  pb.source.data_size = data_size;
  pb.source.page_count = page_count;

  const pc98::FarPtr window{pb.source.page_frame_segment, 0};
  ems_map_page(pb, 0, 0, pb.source.handle);
  dos::file_read_far(pb.dos, handle, window, HEADER_BYTES);  // skips the header
  for (uint16_t page = 0; page < page_count; ++page) {
    ems_map_page(pb, 0, page, pb.source.handle);
    const uint32_t offset = uint32_t{page} * EMS_PAGE_BYTES;
    const uint32_t left = data_size > offset ? data_size - offset : 0;
    // The page with a byte to spare receives nothing.
    dos::file_read_far(pb.dos, handle, window,
                       static_cast<uint16_t>(std::min<uint32_t>(EMS_PAGE_BYTES, left)));
    ++pb.source.preload_reads;
  }
  dos::file_close(pb.dos, handle);

  pb.source.current_logical_page = 0;
  pb.source.offset_in_page = 0;
  ems_map_page(pb, 0, 0, pb.source.handle);
}

}  // namespace

void load_animation_data(Playback& pb) {
  uint32_t file_size = 0;
  // Without the directory entry the size is unknown: the file plays as it is.
  if (!dos::find_first(pb.animation_path.c_str(), SEARCH_NORMAL_FILES, file_size)) return;
  // read_header has refused a file shorter than its header; one that has
  // shrunk since is played from the file as well.
  if (file_size < static_cast<uint32_t>(HEADER_BYTES)) return;
  const uint32_t data_size = file_size - HEADER_BYTES;

  if (dos::far_free_bytes(pb.dos) > data_size + FREE_MEMORY_MARGIN) {
    load_far(pb, data_size);
  } else {
    load_ems(pb, data_size);
  }
}

uint16_t ems_open(Playback& pb, int32_t data_size) {
  const uint16_t needed = pages_for(data_size);
  if (!ems_manager_present(pb)) return 1;

  if (ems_call(pb, 0x40).ah() != 0) return 1;  // Get Status

  const pc98::Regs free_pages = ems_call(pb, 0x42);  // Get Unallocated Page Count
  if (free_pages.ah() != 0) return 1;
  if (static_cast<int16_t>(free_pages.bx) < static_cast<int16_t>(needed)) return 1;

  const pc98::Regs frame = ems_call(pb, 0x41);  // Get Page Frame Address
  pb.source.page_frame_segment = frame.bx;
  if (frame.ah() != 0) return 1;

  pc98::Regs request;
  request.bx = needed;
  const pc98::Regs allocated = ems_call(pb, 0x43, request);  // Allocate Pages
  pb.source.handle = allocated.dx;
  if (allocated.ah() != 0) return 1;
  return 0;
}

void ems_map_page(Playback& pb, uint8_t physical_page, uint16_t logical_page, uint16_t handle) {
  pc98::Regs regs;
  regs.set_al(physical_page);
  regs.bx = logical_page;
  regs.dx = handle;
  ems_call(pb, 0x44, regs);  // Map/Unmap Handle Page; the status is not examined
}

void ems_release(Playback& pb) {
  pc98::Regs regs;
  regs.dx = pb.source.handle;
  ems_call(pb, 0x45, regs);  // Deallocate Pages; the status is not examined
}

void release_storage(Playback& pb) {
  switch (pb.source.storage_mode) {
    case STORE_FAR:
      dos::far_free(pb.dos, pb.source.block_start);
      break;
    case STORE_EMS:
      ems_release(pb);
      break;
    default:
      dos::stream_close(pb.dos, pb.source.file);
      pb.source.file = nullptr;
      break;
  }
}

}  // namespace dyr
