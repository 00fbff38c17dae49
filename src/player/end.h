// The end of playback: the console sequence undone, the storage released.
// The quit keys themselves are decode/text.h's is_quit_key.
#pragma once

#include <cstdint>

#include "state/records.h"

namespace dyr {

void finish_playback(Playback& pb);
[[noreturn]] void quit_playback(Playback& pb);

}  // namespace dyr
