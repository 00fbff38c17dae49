// Delta records: XOR runs over the four planes, then an optional palette.
#pragma once

namespace dyr {

void apply_delta_record();

}  // namespace dyr
