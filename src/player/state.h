// Resets every state record of the player to its initial value (tests).
#pragma once

namespace dyr {

void reset_state();

}  // namespace dyr
