// Resets every state record of the player to its initial value (tests).
// The records themselves are defined in state.cpp, and nowhere else.
#pragma once

namespace dyr {

void reset_state();

}  // namespace dyr
