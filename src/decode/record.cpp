// The record dispatch shared by the driver and dyrtool's session.
#include "decode/record.h"

#include "decode/delta.h"
#include "decode/text.h"
#include "format/dyr_format.h"

namespace dyr {

RecordOutcome decode_record(Playback& pb, uint8_t type, bool loop_back) {
  switch (type) {
    case RECORD_DELTA:
      apply_delta_record(pb);
      break;
    case RECORD_TEXT:
      show_text_record(pb);
      break;
    case RECORD_PAUSE:
      if (!loop_back) return pause_record(pb);  // the loop-back record never pauses
      break;
    default:
      break;  // no payload: the record only paces its frame
  }
  return RecordOutcome::go_on;
}

}  // namespace dyr
