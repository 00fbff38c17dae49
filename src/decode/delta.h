// Delta records: XOR runs over the four planes, then an optional palette.
#pragma once

#include "state/records.h"

namespace dyr {

void apply_delta_record(Playback& pb);

}  // namespace dyr
