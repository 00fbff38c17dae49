// Resets every state record of the program to its initial value (tests).
// Each record has one instance, defined on the floor that declares it: the
// options, message position and animation path in state/records.cpp, the
// header and the byte source in anim/, the display state and frame_done in
// display/backend.cpp, the pacing and the playback phase in state.cpp.
#pragma once

namespace dyr {

void reset_state();

}  // namespace dyr
