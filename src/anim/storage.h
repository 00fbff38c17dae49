// Storage selection and preloading, and the expanded-memory calls.
#pragma once

#include <cstdint>

#include "state/records.h"

namespace dyr {

// Chooses far memory, expanded memory or the file, and preloads the stream
// for the two memory modes. Leaves the byte source at the first byte of record 1.
void load_animation_data(Playback& pb);

// 0 when the manager is present, working, has enough free pages and they
// have been allocated; 1 otherwise, with nothing allocated.
uint16_t ems_open(Playback& pb, int32_t data_size);
void ems_map_page(Playback& pb, uint8_t physical_page, uint16_t logical_page, uint16_t handle);
void ems_release(Playback& pb);

// The storage step of finish_playback: frees the far block through its start,
// releases the EMS pages or closes the file, by storage mode.
void release_storage(Playback& pb);

}  // namespace dyr
