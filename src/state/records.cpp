// The one instance of each of the program's shared state records; the
// player's reset_state puts them back to their initial values.
#include "state/records.h"

namespace dyr {

PlaybackOptions options;
MessagePosition message;
std::string animation_path;

}  // namespace dyr
