// Text records (a line on the console) and pause records (wait for a key).
#pragma once

#include <cstdint>

#include "decode/record.h"
#include "state/records.h"

namespace dyr {

void show_text_record(Playback& pb);
// Shows the prompt and takes a key. Any key but a quit key erases the prompt
// and goes on; a quit key leaves it and is reported, for the driver to end
// playback.
RecordOutcome pause_record(Playback& pb);

// q, Q and ESC: the keys that end playback at a pause record and at the
// driver's key points.
bool is_quit_key(uint8_t key);

}  // namespace dyr
