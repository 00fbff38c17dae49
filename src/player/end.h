// The end of playback: the console sequence undone, the storage released.
// The quit keys themselves are decode/text.h's is_quit_key.
#pragma once

#include <cstdint>

namespace dyr {

void finish_playback();
[[noreturn]] void quit_playback();

}  // namespace dyr
