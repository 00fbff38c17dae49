// The end of playback: the console sequence undone, the storage released;
// the quit keys.
#pragma once

#include <cstdint>

namespace dyr {

bool is_quit_key(uint8_t key);
void finish_playback();
[[noreturn]] void quit_playback();

}  // namespace dyr
