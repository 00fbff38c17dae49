// The record dispatch: one frame record's payload decoded by its type. The
// driver and dyrtool's session both decode through it.
#pragma once

#include <cstdint>

#include "state/records.h"

namespace dyr {

// What a record asks of its caller once decoded. No decoder ends the process
// itself: a quit key at a pause comes back here, and the caller ends playback.
enum class RecordOutcome : uint8_t { go_on, quit_key };

// Decodes the payload of a record of the given type (the delay word and the
// type byte have been read). The loop-back record never pauses; a type without
// a payload only paces its frame.
RecordOutcome decode_record(Playback& pb, uint8_t type, bool loop_back);

}  // namespace dyr
