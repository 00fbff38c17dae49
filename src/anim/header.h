// The file header: magic, fixed-timing mark, picture size, frame count.
#pragma once

#include <cstdint>

#include "format/dyr_format.h"
#include "state/records.h"

namespace dyr {

// The header's values (HeaderValues) are the playback's pb.header.

// Reads the 102 header bytes from the open animation file. False when the
// file is refused, its message printed: a wrong magic prints the version
// message, a valid magic with a header cut short a message naming the file.
// The caller ends playback (the driver with status 1).
bool read_header(Playback& pb);

}  // namespace dyr
